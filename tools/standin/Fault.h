#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One misbehaviour injected into an endpoint through the control channel. A delay comes first; then
// the first of drop, redirect, oversize and status/body that is set replaces the endpoint's own answer.
// A fault with only a delay lets the endpoint answer normally, late; one with a slow body lets the file
// endpoint answer normally, in pieces of that many bytes with a pause after each. A fault with a product
// key applies only to requests for that product (the ticket's product at the file endpoint). The network library sends a GET
// again, once, when a kept-alive connection closes without an answer, so a drop meant to fail a GET
// must stay for more than one answer.
struct Fault {
	int status = 0;
	QByteArray body;
	bool bodyGiven = false;
	QByteArray contentType;
	int delayMs = 0;
	bool drop = false;
	int redirectStatus = 0;
	QString redirectUrl;
	qint64 oversizeBytes = 0;
	qint64 slowBodyBytes = 0;
	QString productKey;
	// Answers left before the fault clears itself; 0 keeps it until it is cleared.
	int times = 0;
};

// Reads a fault from the control channel's JSON form ("status", "body", "body_base64", "content_type",
// "delay_ms", "drop", "redirect_status", "redirect_url", "oversize_bytes", "slow_body_bytes", "product_key", "times"). False with a
// reason in error when a member has the wrong type or an impossible value.
bool faultFromJson(const QJsonObject &object, Fault *fault, QString *error);

// The JSON form of a fault, as faultFromJson reads it.
QJsonObject faultToJson(const Fault &fault);
