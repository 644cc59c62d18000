#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

// The object a test writes as JSON text; a text that is no JSON object is a fault of the test itself.
inline QJsonObject jsonObjectOf(const QByteArray &json)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(json, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject())
		qFatal("test JSON does not parse: %s", json.constData());
	return document.object();
}
