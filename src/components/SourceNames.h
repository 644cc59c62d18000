#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ObsOperations;

// How the host keeps a name it is given.
enum class NameStorage {
	// As given: sources and scenes made through libobs.
	AsGiven,
	// Without leading and trailing blanks and tabs: names typed into the host's own name dialog.
	TrimmedByHost,
};

// Every name the module gives to something in OBS starts with this.
inline constexpr char kObsNamePrefix[] = "Lumivexa - ";
// At most this many UTF-16 units of the component's name go into a name.
inline constexpr qsizetype kObsNameBaseLength = 120;
// The highest number the search for a free name tries: no streamer keeps a thousand sources of one name,
// and the search runs on the interface thread, so past it the search gives up instead of freezing OBS.
inline constexpr int kLastNameNumber = 1000;

// The name exactly as the host keeps it.
QString storedName(const QString &name, NameStorage storage);

// The prefixed name of something made from a component: the prefix and the component's name, cleaned
// as every outside name is (cleanOutsideName), cut to 120 units, "Component" when it is blank.
QString componentObsName(const QString &componentName);

// name itself while no source of that name exists and excludedNames does not hold it, otherwise name
// numbered " (2)", " (3)", ... up to kLastNameNumber: the first that is free; empty when none is. Tested
// in the form the host will keep.
QString freeObsName(const ObsOperations &obs, const QString &name, const QStringList &excludedNames = {},
		    NameStorage storage = NameStorage::AsGiven);

// name itself while taken says it is free, otherwise name numbered " (2)", " (3)", ... up to
// kLastNameNumber: the first that is free; empty when none is.
QString firstFreeName(const QString &name, const std::function<bool(const QString &)> &taken);

// The name for a new source, scene or transition: componentObsName of the component's name, numbered
// " (2)", " (3)", ... while a source of that name exists or excludedNames holds it; empty when every
// number up to kLastNameNumber is taken. Chosen in the form the host will keep, so that the name that is
// tested is the name that the host then lists.
QString uniqueSourceName(const ObsOperations &obs, const QString &name, const QStringList &excludedNames = {},
			 NameStorage storage = NameStorage::AsGiven);
