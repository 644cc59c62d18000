#pragma once

#include "FakePluginHost.h"
#include "StandinService.h"

#include "service/ServiceEndpointForTesting.h"
#include "service/ServiceNetwork.h"
#include "common/Locale.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QtTest>

// What the quota and download tests share: the stand-in service on loopback, the dock's network manager
// pointed at it, the module's real locale files, and a count of the replies the manager has finished.
class DownloadsTestBed {
public:
	// Starts the stand-in (with the given catalogue when not empty) and points every request at it.
	bool start(const QString &cataloguePath = QString())
	{
		StandinService::Options options;
		options.cataloguePath = cataloguePath;
		if (!service.start(options))
			return false;
		manager.setProxy(QNetworkProxy::NoProxy);
		QObject::connect(&manager, &QNetworkAccessManager::finished, &manager, [this]() { ++finishedReplies; });
		setServiceBaseUrlForTesting(service.baseUrl());
		setServiceNetworkManager(&manager);
		useLanguage(kEnglishLanguage);
		return true;
	}

	void stop()
	{
		setServiceNetworkManager(nullptr);
		setServiceBaseUrlForTesting(QUrl());
		freeTextLookup();
		setCurrentLanguage(QString::fromLatin1(kDefaultLanguage));
		service.stop();
	}

	// Switches the module's language the way the dock does: the language, then the layered locale.
	void useLanguage(const char *language)
	{
		setCurrentLanguage(QString::fromLatin1(language));
		replaceTextLookup(host.loadLocale(kDefaultLanguage, language));
	}

	// A fault that answers with a JSON body (or any bytes) and the given status.
	static StandinService::Fault answer(int status, const QByteArray &body)
	{
		StandinService::Fault fault;
		fault.status = status;
		fault.body = body;
		fault.bodyGiven = true;
		fault.contentType = "application/json; charset=UTF-8";
		return fault;
	}

	static QByteArray json(const QJsonObject &object)
	{
		return QJsonDocument(object).toJson(QJsonDocument::Compact);
	}

	StandinService service;
	QNetworkAccessManager manager;
	FakePluginHost host;
	int finishedReplies = 0;
};
