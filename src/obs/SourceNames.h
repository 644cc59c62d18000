#pragma once

#include <QString>
#include <QStringList>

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

// The name exactly as the host keeps it.
QString storedName(const QString &name, NameStorage storage);

// The prefixed name of something made from a component: the prefix and the component's name, cut to
// 120 units, "Component" when it is blank.
QString componentObsName(const QString &componentName);

// name itself while no source of that name exists and excludedNames does not hold it, otherwise name
// numbered " (2)", " (3)", ...: the first that is free. Tested in the form the host will keep.
QString freeObsName(const ObsOperations &obs, const QString &name, const QStringList &excludedNames = {},
		    NameStorage storage = NameStorage::AsGiven);

// The name for a new source, scene or transition: the prefix and the component's name (cut to 120
// units; "Component" when it is blank), numbered " (2)", " (3)", ... while a source of that name exists
// or excludedNames holds it. Chosen in the form the host will keep, so that the name that is tested
// is the name that the host then lists.
QString uniqueSourceName(const ObsOperations &obs, const QString &name, const QStringList &excludedNames = {},
			 NameStorage storage = NameStorage::AsGiven);
