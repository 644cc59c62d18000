#include "components/SourceNames.h"

#include "common/OutsideNames.h"
#include "obs/ObsOperations.h"

namespace {
bool isHostBlank(QChar c)
{
	return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString baseOf(const QString &givenName)
{
	// OBS keeps a name as a C string and lists it on one line: what it would cut or break is cleaned
	// first, so that the name that is tested is the name that OBS then holds.
	const QString name = cleanOutsideName(givenName);
	if (name.trimmed().isEmpty())
		return QStringLiteral("Component");
	qsizetype kept = std::min(name.size(), kObsNameBaseLength);
	// Half of a surrogate pair is no character: OBS would keep a replacement character in its place,
	// and the name would no longer be the one that was tested.
	if (kept < name.size() && name.at(kept - 1).isHighSurrogate())
		--kept;
	return name.left(kept);
}
}

QString storedName(const QString &name, NameStorage storage)
{
	if (storage == NameStorage::AsGiven)
		return name;
	qsizetype begin = 0;
	qsizetype end = name.size();
	while (begin < end && isHostBlank(name.at(begin)))
		++begin;
	while (end > begin && isHostBlank(name.at(end - 1)))
		--end;
	return name.mid(begin, end - begin);
}

QString componentObsName(const QString &componentName)
{
	return QString::fromLatin1(kObsNamePrefix) + baseOf(componentName);
}

QString uniqueSourceName(const ObsOperations &obs, const QString &name, const QStringList &excludedNames,
			 NameStorage storage)
{
	return freeObsName(obs, componentObsName(name), excludedNames, storage);
}

QString freeObsName(const ObsOperations &obs, const QString &name, const QStringList &excludedNames,
		    NameStorage storage)
{
	return firstFreeName(storedName(name, storage), [&](const QString &candidate) {
		return excludedNames.contains(candidate) || obs.sourceNameTaken(candidate);
	});
}

QString firstFreeName(const QString &base, const std::function<bool(const QString &)> &taken)
{
	if (!taken(base))
		return base;
	for (int number = 2; number <= kLastNameNumber; ++number) {
		const QString candidate = base + QStringLiteral(" (%1)").arg(number);
		if (!taken(candidate))
			return candidate;
	}
	return QString();
}
