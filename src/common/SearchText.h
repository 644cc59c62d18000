#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The search folds what a streamer types and what a product says into one spelling, so that the
// keyboard a word was typed on does not decide whether it is found:
// - letter case, by the simple case folding of each character;
// - the compatibility forms (ligatures, full-width letters, Arabic presentation forms) as their plain
//   letters, and every combining mark dropped: Latin accents, Arabic diacritics, the hamza written
//   above or below a letter; the tatweel and other invisible format characters dropped too;
// - the Arabic letters that Persian writes with its own (ي ى ئ as ی, ك as ک, ة and ۀ as ه, أ إ آ ٱ as
//   ا, ؤ as و) and the Persian and Arabic-Indic digits as ASCII digits;
// - every kind of space (a no-break space, a tab, a line break) as a plain space.
// The half-space (zero-width non-joiner, and the joiner and zero-width space with it) is where the
// two sides differ: the same word is written with it, with a space or joined up, so in a product's
// text it joins (whatever is typed with a space or without one finds the word), and in what is typed
// it parts words, like a space. A real space in a product's text is never joined over: "neonfr" does
// not find "Neon Frame".

// A product's text folded for the search; done once, when the product arrives, never per keystroke.
QString foldedForSearch(QStringView text);

// The words of a typed search, each folded as foldedForSearch folds; spaces and half-spaces part them,
// and no word is empty. A search of nothing but spaces and marks has no words.
QStringList searchWords(QStringView search);

// Whether a text that foldedForSearch folded holds every word somewhere, in any order. No words: true.
bool holdsEveryWord(QStringView foldedText, const QStringList &words);

// Whether every text that holds every one of `words` also holds every one of `earlier`: each earlier word is
// found inside some word of the new search. Typing on at the end of a search narrows it; so does a word added.
bool narrowsSearch(const QStringList &words, const QStringList &earlier);
