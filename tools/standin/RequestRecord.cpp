/*
 * Turns an incoming request into a plain value, and that value into JSON. recordOf() copies each
 * part out of the request, so the record can be kept after the server is done with it.
 * recordToJson() works from that copy alone and can run at any later time.
 */
#include "RequestRecord.h"

#include <QHttpHeaders>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QUrl>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
	switch (method) {
	case QHttpServerRequest::Method::Get:
		return "GET";
	case QHttpServerRequest::Method::Put:
		return "PUT";
	case QHttpServerRequest::Method::Delete:
		return "DELETE";
	case QHttpServerRequest::Method::Post:
		return "POST";
	case QHttpServerRequest::Method::Head:
		return "HEAD";
	case QHttpServerRequest::Method::Options:
		return "OPTIONS";
	case QHttpServerRequest::Method::Patch:
		return "PATCH";
	case QHttpServerRequest::Method::Connect:
		return "CONNECT";
	case QHttpServerRequest::Method::Trace:
		return "TRACE";
	default:
		return "UNKNOWN";
	}
}

} // namespace

RequestRecord recordOf(const QHttpServerRequest &request)
{
	RequestRecord record;
	record.method = methodName(request.method());
	record.path = request.url().path();
	record.query = request.url().query();
	record.headers = request.headers().toListOfPairs();
	record.body = request.body();
	record.localPort = request.localPort();
	record.receivedAt = QDateTime::currentDateTimeUtc();
	return record;
}

QJsonObject recordToJson(const RequestRecord &record)
{
	// An array of pairs keeps the order of the headers and repeated names; an object would hold
	// just one value for each name.
	QJsonArray headers;
	for (const auto &[name, value] : record.headers)
		headers.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
	QJsonObject object;
	object.insert(QLatin1String("method"), QString::fromLatin1(record.method));
	object.insert(QLatin1String("path"), record.path);
	object.insert(QLatin1String("query"), record.query);
	object.insert(QLatin1String("headers"), headers);
	// Bytes that are not valid UTF-8 become replacement characters here, so a binary body has to
	// be compared through "body_base64".
	object.insert(QLatin1String("body"), QString::fromUtf8(record.body));
	object.insert(QLatin1String("body_base64"), QString::fromLatin1(record.body.toBase64()));
	object.insert(QLatin1String("local_port"), record.localPort);
	object.insert(QLatin1String("received_at"), record.receivedAt.toString(Qt::ISODateWithMs));
	return object;
}
