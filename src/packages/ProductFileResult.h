#pragma once

#include <QString>

// The outcome of producing a product file or a component file: a path on success, otherwise a locale
// key. The key is always a string constant of the program, so a result can cross threads freely.
struct ProductFileResult {
	QString path;
	const char *errorKey = nullptr;
	// The produced file's SHA-256 where the step hashed it (a component's single file); else empty.
	QString sha256;

	bool succeeded() const { return errorKey == nullptr; }

	static ProductFileResult success(const QString &path) { return {path, nullptr, QString()}; }
	static ProductFileResult failure(const char *key) { return {QString(), key, QString()}; }
};
