#pragma once

class QFile;

// Whether a symbolic link at the path itself may stand for the regular file it points to.
enum class FileLinks { Followed, Refused };

// Opens the file's path for reading only when it names a regular file. A link to one counts as one
// unless links are refused: then the path's own entry must be the regular file, as for the entries of a
// folder of ours, which nothing of ours ever makes a link. Anything else, such as a FIFO, a device or a
// folder, is refused without blocking: opening a FIFO for reading would wait for a writer that may never
// come. False when the file cannot be opened or is not regular; the file is then left as it was.
bool openRegularFile(QFile &file, FileLinks links = FileLinks::Followed);
