#pragma once

#include <QList>
#include <QStringList>

#include <functional>

// A search typed a keystroke at a time mostly narrows the search before it ("neo" after "ne") or takes a
// keystroke back to one already answered. This remembers the last few searches of one set of products with
// what each let through, so that a narrowing keystroke tests only what the search it narrows let through,
// and one taken back is answered from memory. The owner forgets everything whenever the set of products or
// anything else that decides a match besides the words (the category) changes.
class SearchNarrowing {
public:
	static constexpr int kKeptSearches = 16;

	// The indices in [0, count) for which `matches` holds under these words, ascending. `matches` must
	// decide by the words (folded as searchWords folds them) and by nothing that changed since forget().
	QList<int> matching(const QStringList &words, int count, const std::function<bool(int)> &matches);

	void forget() { searches.clear(); }

private:
	struct Search {
		QStringList words;
		QList<int> passed;
	};

	// Most recently used last.
	QList<Search> searches;
};
