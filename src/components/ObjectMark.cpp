#include "components/ObjectMark.h"

#include "packages/ComponentProduct.h"
#include "packages/ProductComponent.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Bumped whenever the record changes its meaning; a mark of another format is not read.
constexpr int kFormat = 1;
}

ObjectMark objectMarkFor(const ComponentProduct &product, const ProductComponent &component,
			 const QString &productsRoot, const QString &filePath, const QString &fileSha256)
{
	ObjectMark mark;
	mark.product_key = product.product_key;
	mark.component_key = component.component_key;
	mark.product_version = product.product_version;
	mark.product_sha256 = product.sha256;
	mark.file_sha256 = fileSha256;
	if (!fileSha256.isEmpty())
		mark.file_size = QFileInfo(filePath).size();
	const QString relative = QDir(productsRoot).relativeFilePath(QDir::cleanPath(filePath));
	// A file outside the root is not one the dock could ever restore there.
	if (!productsRoot.isEmpty() && !relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative))
		mark.file = QDir::fromNativeSeparators(relative);
	return mark;
}

QJsonObject objectMarkToJson(const ObjectMark &mark)
{
	return QJsonObject{{QStringLiteral("format"), kFormat},
			   {QStringLiteral("product_key"), mark.product_key},
			   {QStringLiteral("component_key"), mark.component_key},
			   {QStringLiteral("product_version"), mark.product_version},
			   {QStringLiteral("product_sha256"), mark.product_sha256},
			   {QStringLiteral("file"), mark.file},
			   {QStringLiteral("file_sha256"), mark.file_sha256},
			   {QStringLiteral("file_size"), mark.file_size}};
}

std::optional<ObjectMark> objectMarkFromJson(const QJsonObject &json)
{
	if (json.value(QStringLiteral("format")).toInt() != kFormat)
		return std::nullopt;
	ObjectMark mark;
	mark.product_key = json.value(QStringLiteral("product_key")).toString();
	mark.component_key = json.value(QStringLiteral("component_key")).toString();
	mark.product_version = json.value(QStringLiteral("product_version")).toString();
	mark.product_sha256 = json.value(QStringLiteral("product_sha256")).toString();
	mark.file = json.value(QStringLiteral("file")).toString();
	mark.file_sha256 = json.value(QStringLiteral("file_sha256")).toString();
	// A size that is no whole number of bytes is no size: the mark then tells only that a file is there.
	const QJsonValue size = json.value(QStringLiteral("file_size"));
	mark.file_size = size.isDouble() && size.toDouble() >= 0 && size.toDouble() == double(size.toInteger())
				 ? size.toInteger()
				 : -1;
	if (!mark.isValid())
		return std::nullopt;
	return mark;
}
