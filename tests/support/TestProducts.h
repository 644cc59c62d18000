#pragma once

#include "packages/ComponentProduct.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// A product of the churn that the crash and concurrency tests run, with every byte content the
// service may send for it and every file that extraction may leave behind.
struct ChurnProduct {
	ComponentProduct record;
	// One content, unless the record announces neither hash nor size: then the cache must cope with
	// the same record arriving with other bytes.
	QList<QByteArray> variants;
	// Path below the products root -> the contents that file may have.
	QMap<QString, QList<QByteArray>> outputs;
};

QList<ChurnProduct> churnProducts();

// The product folder of a record: products root / key / first 16 digits of the identity.
QString productFolderOf(const QString &productsRoot, const ComponentProduct &record);

ProductComponent fileComponent(const QString &assetPath);
ProductComponent folderComponent(const QString &assetPath);

// A record for these bytes, with hash and size announced.
ComponentProduct productFor(const QString &key, const QString &fileName, const QByteArray &bytes);

QByteArray readFileBytes(const QString &path);
