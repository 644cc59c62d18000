#pragma once

class QFile;

// Opens the file's path for reading only when it names a regular file (a link to one counts as one).
// Anything else, such as a FIFO, a device or a folder, is refused without blocking: opening a FIFO for
// reading would wait for a writer that may never come. False when the file cannot be opened or is not
// regular; the file is then left as it was.
bool openRegularFile(QFile &file);
