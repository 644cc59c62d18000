// Runs a fuzz target without libFuzzer: every file of the given folders (and every file given by
// name) is handed to the target once, in name order, so that the inputs once found stay fixed. A
// broken invariant or a crash ends the process and fails the test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Defined by the targets that check what they need before the first input, as libFuzzer lets them.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

QStringList inputsOf(const QString &argument)
{
	const QFileInfo info(argument);
	if (!info.isDir())
		return {argument};
	QStringList inputs;
	const QDir folder(argument);
	for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
		inputs.append(folder.filePath(name));
	return inputs;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
		return 2;
	}
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&argc, &argv);
	int replayed = 0;
	for (int i = 1; i < argc; ++i) {
		for (const QString &path : inputsOf(QFile::decodeName(argv[i]))) {
			QFile file(path);
			if (!file.open(QIODevice::ReadOnly)) {
				std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
				return 1;
			}
			// A copy of its own, so that a target reading past the end is caught by the sanitizers.
			const QByteArray bytes = file.readAll();
			std::fprintf(stderr, "replay %s (%lld bytes)\n", qPrintable(path),
				     static_cast<long long>(bytes.size()));
			LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
					       size_t(bytes.size()));
			++replayed;
		}
	}
	std::printf("replayed %d inputs\n", replayed);
	// An empty or missing corpus would pass silently otherwise.
	return replayed > 0 ? 0 : 1;
}
