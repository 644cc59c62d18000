/*
 * Decides from a product record alone whether it may be used for file work, and condenses its
 * describing fields into one hash that names the file.
 */
#include "packages/ProductIdentity.h"

#include "packages/PackagePatterns.h"
#include "packages/Sha256.h"

bool announcesPossibleFileSize(const ComponentProduct &product)
{
	return product.file_size <= kLargestProductFile;
}

bool isValidProduct(const ComponentProduct &product)
{
	const QString &key = product.product_key;
	if (!PackagePatterns::matchesWhole(PackagePatterns::productKey(), key))
		return false;
	// Windows drops a trailing dot from names, so "a." and "a" would share one folder.
	if (key.contains(QLatin1StringView("..")) || key.endsWith(u'.'))
		return false;
	if (PackagePatterns::matchesAny(PackagePatterns::reservedDevice(), key))
		return false;
	if (product.product_version.isEmpty() || !announcesPossibleFileSize(product))
		return false;
	return product.sha256.isEmpty() || PackagePatterns::matchesWhole(PackagePatterns::sha256Hex(), product.sha256);
}

QString productIdentity(const ComponentProduct &product)
{
	QByteArray described;
	described += product.product_key.toUtf8();
	// The zero byte keeps neighbouring fields apart: key "ab" with version "c" must not describe
	// the same product as key "a" with version "bc".
	described += '\0';
	described += product.product_version.toUtf8();
	described += '\0';
	described += product.file_name.toUtf8();
	described += '\0';
	described += QByteArray::number(product.file_size);
	if (!product.sha256.isEmpty()) {
		described += '\0';
		described += product.sha256.toUtf8();
	}
	return QString::fromLatin1(sha256Hex(described));
}
