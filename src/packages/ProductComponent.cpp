/*
 * Decides from a component's text fields whether it can be fetched and whether it can be inserted,
 * and builds its display name. isInsertable narrows isDownloadable by file suffix, kind and insert
 * mode.
 */
#include "packages/ProductComponent.h"

#include <QStringList>

namespace {

// The file type of an asset path: what follows its last dot, in lower case; empty without a dot.
QString assetSuffix(const QString &assetPath)
{
	// "Intro.v2.WebM" gives "webm". A dot in a folder name counts too: "v1.2/clip" gives "2/clip",
	// which fits no list.
	const qsizetype dot = assetPath.lastIndexOf(u'.');
	return dot < 0 ? QString() : assetPath.mid(dot + 1).toLower();
}

bool suffixFitsSourceType(const QString &suffix, const QString &sourceType)
{
	static const QStringList imageSuffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
						  QStringLiteral("webp")};
	static const QStringList mediaSuffixes = {QStringLiteral("webm"), QStringLiteral("mp4")};
	if (sourceType == u"image")
		return imageSuffixes.contains(suffix);
	// Every source type other than "image" lands here; insertModeFitsSourceType later refuses
	// those that are not "media".
	return mediaSuffixes.contains(suffix);
}

bool insertModeFitsSourceType(const QString &insertMode, const QString &sourceType)
{
	if (insertMode == u"stinger_transition")
		return sourceType == u"media";
	const bool itemMode = insertMode == u"webcam_frame" || insertMode == u"fullscreen_scene" ||
			      insertMode == u"overlay";
	return itemMode && (sourceType == u"image" || sourceType == u"media");
}

} // namespace

bool isDownloadable(const ProductComponent &component)
{
	return !component.asset_path.isEmpty() &&
	       (component.asset_kind == u"file" || component.asset_kind == u"folder");
}

bool isInsertable(const ProductComponent &component)
{
	return isDownloadable(component) &&
	       suffixFitsSourceType(assetSuffix(component.asset_path), component.source_type) &&
	       component.asset_kind == u"file" &&
	       insertModeFitsSourceType(component.insert_mode, component.source_type);
}

QString componentDisplayName(const ProductComponent &component)
{
	if (component.variant_label.isEmpty())
		return component.component_name;
	return component.component_name + QStringLiteral(" \u2014 ") + component.variant_label;
}
