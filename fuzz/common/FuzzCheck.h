#pragma once

#include <cstdio>
#include <cstdlib>

// An invariant of a fuzz target. It must hold in every build, release builds included, and its failure
// must end the process the way a crash does, so that libFuzzer keeps the input and the replay test fails.
#define FUZZ_CHECK(condition)                                                                                  \
	do {                                                                                                   \
		if (!(condition)) {                                                                            \
			std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
			std::abort();                                                                          \
		}                                                                                              \
	} while (false)
