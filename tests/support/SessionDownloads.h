#pragma once

#include "acquisition/ProductDownloads.h"
#include "service/Session.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

// The products of a catalogue file as the stand-in lists them, by product key.
inline QHash<QString, QJsonObject> catalogueProductsByKey(const QString &path)
{
	QHash<QString, QJsonObject> products;
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return products;
	for (const QJsonValue &value :
	     QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("products")).toArray()) {
		const QJsonObject object = value.toObject();
		products.insert(object.value(QLatin1String("product_key")).toString(), object);
	}
	return products;
}

// The downloads of the signed-in session below productsRoot, wired as the dock wires them.
inline std::unique_ptr<ProductDownloads>
sessionDownloads(const QString &productsRoot, std::function<void()> quotaChanged = [] {})
{
	auto downloads = std::make_unique<ProductDownloads>(productsRoot, nullptr);
	downloads->tokenProvider = [] { return sessionToken(); };
	downloads->sessionEpoch = [] { return ::sessionEpoch(); };
	downloads->onLoginRequired = [] {};
	downloads->onQuotaChanged = std::move(quotaChanged);
	return downloads;
}
