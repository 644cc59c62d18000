/*
 * Builds component records for files and writes a four-byte file for such a record, at a path made
 * from its key and source type.
 */
#include "TestComponents.h"

#include <QDir>
#include <QFile>

ProductComponent componentOfKind(const QString &key, const QString &insertMode, const QString &sourceType,
				 const QString &name)
{
	ProductComponent component;
	component.component_key = key;
	component.component_name = name;
	component.asset_path = sourceType == QLatin1String("image") ? QStringLiteral("a.png")
								    : QStringLiteral("a.webm");
	component.asset_kind = QStringLiteral("file");
	component.insert_mode = insertMode;
	component.source_type = sourceType;
	component.auto_insert_enabled = true;
	return component;
}

QString writeComponentFile(const QString &productsRoot, const ProductComponent &component)
{
	const QString folder = productsRoot + QStringLiteral("/neon-kit/0123456789abcdef/Components");
	QDir().mkpath(folder);
	// The name comes from the key, not from asset_path: key "clip" with source type "image" gives
	// clip.png.
	const QString path =
		folder + QLatin1Char('/') + component.component_key +
		(component.source_type == QLatin1String("image") ? QStringLiteral(".png") : QStringLiteral(".webm"));
	QFile out(path);
	// A failed open is not reported; the path is returned either way.
	if (out.open(QIODevice::WriteOnly))
		out.write("file");
	return path;
}
