/*
 * Answers a repeated search from memory, otherwise tests the smallest earlier result that the
 * words narrow, or every index when there is none.
 */
#include "common/SearchNarrowing.h"

#include "common/SearchText.h"

QList<int> SearchNarrowing::matching(const QStringList &words, int count, const std::function<bool(int)> &matches)
{
	for (qsizetype kept = 0; kept < searches.size(); ++kept) {
		if (searches.at(kept).words == words) {
			// A reused search becomes the newest, so the removal below drops the one longest
			// unused.
			searches.move(kept, searches.size() - 1);
			return searches.constLast().passed;
		}
	}

	// Of the searches these words narrow, the one that let the fewest through leaves the least to test.
	const QList<int> *candidates = nullptr;
	for (const Search &search : std::as_const(searches)) {
		if (narrowsSearch(words, search.words) && (!candidates || search.passed.size() < candidates->size()))
			candidates = &search.passed;
	}

	QList<int> passed;
	if (candidates) {
		for (int index : *candidates) {
			if (matches(index))
				passed.append(index);
		}
	} else {
		for (int index = 0; index < count; ++index) {
			if (matches(index))
				passed.append(index);
		}
	}

	// Removal waits until the tests are done, because candidates points into an element of
	// searches.
	if (searches.size() >= kKeptSearches)
		searches.removeFirst();
	searches.append(Search{words, passed});
	return passed;
}
