/*
 * Builds product records, their components and the byte contents that belong to them, then derives
 * which files extraction may leave for each. The small builders fill one record or component;
 * churnProducts combines them with archives and images made by the zip helpers. Output paths come
 * from the finished record, because the folder name depends on its identity, so records are
 * completed before the output map is filled.
 */
#include "TestProducts.h"

#include "TestZip.h"

#include "packages/ProductIdentity.h"

#include <QCryptographicHash>
#include <QFile>

QString productFolderOf(const QString &productsRoot, const ComponentProduct &record)
{
	return productsRoot + u'/' + record.product_key + u'/' + productIdentity(record).left(16);
}

ProductComponent fileComponent(const QString &assetPath)
{
	ProductComponent component;
	component.component_key = assetPath;
	component.asset_path = assetPath;
	component.asset_kind = QStringLiteral("file");
	return component;
}

ProductComponent folderComponent(const QString &assetPath)
{
	ProductComponent component = fileComponent(assetPath);
	component.asset_kind = QStringLiteral("folder");
	return component;
}

ComponentProduct productFor(const QString &key, const QString &fileName, const QByteArray &bytes)
{
	ComponentProduct record;
	record.product_key = key;
	record.product_version = QStringLiteral("1.0.0");
	record.file_name = fileName;
	record.file_size = bytes.size();
	record.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
	return record;
}

QByteArray readFileBytes(const QString &path)
{
	QFile file(path);
	// A file that cannot be opened gives the same empty result as an empty file.
	if (!file.open(QIODevice::ReadOnly))
		return QByteArray();
	return file.readAll();
}

QList<ChurnProduct> churnProducts()
{
	QList<ChurnProduct> products;

	{
		const QByteArray a = tinyPng(1), b = tinyPng(2), loop = noiseBytes(48 * 1024, 3);
		const QByteArray archive =
			zipOf({directoryEntry("img/"), deflatedFile("img/a.png", a), storedFile("img/sub/b.png", b),
			       deflatedFile("video/loop.webm", loop)});
		ChurnProduct pack;
		pack.record = productFor(QStringLiteral("pack"), QStringLiteral("pack.zip"), archive);
		// The components overlap on purpose of coverage: img/a.png is named on its own and also
		// lies in the img folder, while img/sub/b.png is reached through the folder alone.
		pack.record.components = {fileComponent(QStringLiteral("img/a.png")),
					  folderComponent(QStringLiteral("img")),
					  fileComponent(QStringLiteral("video/loop.webm"))};
		pack.variants = {archive};
		products.append(pack);
	}
	{
		const QByteArray logo = tinyPng(7);
		ChurnProduct single;
		single.record = productFor(QStringLiteral("logo"), QStringLiteral("logo.png"), logo);
		single.record.components = {fileComponent(QStringLiteral("logo.png"))};
		single.variants = {logo};
		products.append(single);
	}
	{
		ChurnProduct drift;
		drift.record.product_key = QStringLiteral("drift");
		// Set field by field rather than through productFor, which would announce the hash and
		// size of one variant and so rule out the other.
		drift.record.product_version = QStringLiteral("2");
		drift.record.file_name = QStringLiteral("drift.png");
		drift.record.components = {fileComponent(QStringLiteral("drift.png"))};
		// The second variant is a different image with 300 more bytes after it, so the two differ
		// in length as well as in content.
		drift.variants = {tinyPng(11), tinyPng(12) + QByteArray(300, 'x')};
		products.append(drift);
	}

	// What extraction leaves, relative to the products root.
	for (ChurnProduct &product : products) {
		// With an empty root the folder starts with a slash, which mid(1) drops: "/pack/<16
		// digits>" becomes "pack/<16 digits>", relative as the map's keys must be.
		const QString folder = productFolderOf(QString(), product.record).mid(1);
		product.outputs.insert(folder + u'/' + product.record.file_name, product.variants);
	}
	// The archive has to stay first in the list: its outputs are its entries, while the loop below
	// treats what follows as single files.
	ChurnProduct &pack = products[0];
	const QString packComponents = productFolderOf(QString(), pack.record).mid(1) + QStringLiteral("/Components/");
	pack.outputs.insert(packComponents + QStringLiteral("img/a.png"), {tinyPng(1)});
	pack.outputs.insert(packComponents + QStringLiteral("img/sub/b.png"), {tinyPng(2)});
	pack.outputs.insert(packComponents + QStringLiteral("video/loop.webm"), {noiseBytes(48 * 1024, 3)});
	for (qsizetype i = 1; i < products.size(); ++i) {
		const QString components =
			productFolderOf(QString(), products[i].record).mid(1) + QStringLiteral("/Components/");
		// A product that is not an archive appears in Components under its own file name, with the
		// same possible contents as the download.
		products[i].outputs.insert(components + products[i].record.file_name, products[i].variants);
	}
	return products;
}
