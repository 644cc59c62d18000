// The part of libobs that the in-process tests reach on Windows: the log with its handler, memory with
// libobs's count of live allocations, and the text lookup of the module's locale files (lines of the
// form Key="Text"). A lookup counts as one allocation while it lives, as libobs's own are made with its
// allocator, so that a test sees a lookup that is never destroyed.

#include <util/base.h>
#include <util/bmem.h>
#include <util/text-lookup.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

struct text_lookup {
	std::map<std::string, std::string> texts;
};

namespace {
std::mutex logMutex;
log_handler_t logHandler = nullptr;
void *logParam = nullptr;
std::atomic<long> liveAllocations{0};

std::string trimmed(const std::string &text)
{
	const size_t first = text.find_first_not_of(" \t\r");
	if (first == std::string::npos)
		return std::string();
	return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
}

extern "C" {

void base_get_log_handler(log_handler_t *handler, void **param)
{
	std::lock_guard<std::mutex> lock(logMutex);
	*handler = logHandler;
	*param = logParam;
}

void base_set_log_handler(log_handler_t handler, void *param)
{
	std::lock_guard<std::mutex> lock(logMutex);
	logHandler = handler;
	logParam = param;
}

void blogva(int log_level, const char *format, va_list args)
{
	log_handler_t handler;
	void *param;
	base_get_log_handler(&handler, &param);
	if (handler) {
		handler(log_level, format, args, param);
		return;
	}
	std::vfprintf(stderr, format, args);
	std::fputc('\n', stderr);
}

void blog(int log_level, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	blogva(log_level, format, args);
	va_end(args);
}

void *bmalloc(size_t size)
{
	// libobs gives a zero-byte request one byte too.
	void *block = std::malloc(size ? size : 1);
	if (block)
		++liveAllocations;
	return block;
}

void *brealloc(void *ptr, size_t size)
{
	void *block = std::realloc(ptr, size ? size : 1);
	if (block && !ptr)
		++liveAllocations;
	return block;
}

void bfree(void *ptr)
{
	if (ptr)
		--liveAllocations;
	std::free(ptr);
}

long bnum_allocs(void)
{
	return liveAllocations;
}

bool text_lookup_add(lookup_t *lookup, const char *path)
{
	std::ifstream file(path, std::ios::binary);
	if (!lookup || !file)
		return false;
	std::string line;
	while (std::getline(file, line)) {
		const size_t equals = line.find('=');
		if (equals == std::string::npos)
			continue;
		const std::string key = trimmed(line.substr(0, equals));
		std::string text = trimmed(line.substr(equals + 1));
		if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
			text = text.substr(1, text.size() - 2);
		if (!key.empty())
			lookup->texts[key] = text;
	}
	return true;
}

lookup_t *text_lookup_create(const char *path)
{
	auto *lookup = new text_lookup;
	if (!text_lookup_add(lookup, path)) {
		delete lookup;
		return nullptr;
	}
	++liveAllocations;
	return lookup;
}

void text_lookup_destroy(lookup_t *lookup)
{
	if (lookup)
		--liveAllocations;
	delete lookup;
}

bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out)
{
	if (!lookup)
		return false;
	const auto found = lookup->texts.find(lookup_val);
	if (found == lookup->texts.end())
		return false;
	*out = found->second.c_str();
	return true;
}
}
