// Loads the module with LoadLibrary, as OBS for Windows does, and checks what OBS needs of it: its
// export table holds the seven entry points and nothing else, each one is found by name, and
// obs_module_ver() reports libobs 31.1.1.
//
//   module_loader_check MODULE.dll
// A path that starts with "/" is a Unix one, from a cross build run under Wine, whose drive Z: is the
// Unix root.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace {
const std::set<std::string> kEntryPoints = {"obs_module_free_locale", "obs_module_get_string",  "obs_module_load",
					    "obs_module_set_locale",  "obs_module_set_pointer", "obs_module_unload",
					    "obs_module_ver"};
constexpr uint32_t kExpectedVersion = 0x1F010001;

std::string windowsPath(std::string path)
{
	if (!path.empty() && path.front() == '/')
		path = "Z:" + path;
	for (char &c : path) {
		if (c == '/')
			c = '\\';
	}
	return path;
}

struct ExportTable {
	std::set<std::string> names;
	DWORD functions = 0;
};

// The export directory of the loaded image, read where the loader mapped it.
ExportTable exportTable(HMODULE module)
{
	ExportTable table;
	const auto *base = reinterpret_cast<const unsigned char *>(module);
	const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
	const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
	const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
	if (directory.VirtualAddress == 0)
		return table;
	const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + directory.VirtualAddress);
	const auto *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
	for (DWORD i = 0; i < exports->NumberOfNames; ++i)
		table.names.insert(reinterpret_cast<const char *>(base + names[i]));
	table.functions = exports->NumberOfFunctions;
	return table;
}

std::string joined(const std::set<std::string> &names)
{
	std::string text;
	for (const std::string &name : names)
		text += (text.empty() ? "" : " ") + name;
	return text;
}
}

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: module_loader_check MODULE.dll\n");
		return 2;
	}
	const std::string path = windowsPath(argv[1]);
	HMODULE module = LoadLibraryA(path.c_str());
	if (!module) {
		std::printf("FAIL: LoadLibrary(%s) failed with error %lu\n", path.c_str(), GetLastError());
		return 1;
	}

	bool passed = true;
	const ExportTable table = exportTable(module);
	if (table.names != kEntryPoints || table.functions != kEntryPoints.size()) {
		std::printf("FAIL: the module exports %lu functions, by name: %s\n", table.functions,
			    joined(table.names).c_str());
		passed = false;
	}
	for (const std::string &name : kEntryPoints) {
		if (!GetProcAddress(module, name.c_str())) {
			std::printf("FAIL: GetProcAddress(%s) found nothing\n", name.c_str());
			passed = false;
		}
	}
	// FARPROC goes through the generic function type on its way to the entry point's own.
	using VersionFunction = uint32_t (*)();
	const auto version = reinterpret_cast<VersionFunction>(
		reinterpret_cast<void (*)()>(GetProcAddress(module, "obs_module_ver")));
	if (version) {
		const uint32_t reported = version();
		if (reported != kExpectedVersion) {
			std::printf("FAIL: obs_module_ver() answered 0x%08X instead of 0x%08X\n", unsigned(reported),
				    unsigned(kExpectedVersion));
			passed = false;
		}
	}
	FreeLibrary(module);
	if (passed)
		std::printf(
			"PASS: LoadLibrary found the %zu entry points, and nothing else; obs_module_ver() is 0x%08X\n",
			kEntryPoints.size(), unsigned(kExpectedVersion));
	return passed ? 0 : 1;
}
