#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

inline bool writeFile(const QString &path, const QByteArray &content)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The places a token protector and a token store use, all inside one temporary folder: a data folder
// for the key, a configuration folder for the session file (neither created yet) and two machine ids.
struct ProtectionFolders {
	QTemporaryDir root;
	QString keyFolder = root.filePath(QStringLiteral("data/lumivexa-obs-plugin/keys"));
	QString otherKeyFolder = root.filePath(QStringLiteral("other-user/lumivexa-obs-plugin/keys"));
	QString sessionPath = root.filePath(QStringLiteral("config/plugin_config/lumivexa-obs-plugin/session.dpapi"));
	QString machineId = root.filePath(QStringLiteral("machine-id"));
	QString otherMachineId = root.filePath(QStringLiteral("other-machine-id"));
	QString keyFile() const { return keyFolder + QStringLiteral("/session.key"); }

	ProtectionFolders()
	{
		writeFile(machineId, "5f0e6cc2a8e94d1b9d3c1f7a0b2e4c6d\n");
		writeFile(otherMachineId, "a1b2c3d4e5f60718293a4b5c6d7e8f90\n");
	}
};
