#pragma once

#include <QJsonObject>
#include <QString>

// One misbehaviour of the preview host for one image, set through the control channel. A delay comes
// first; then a redirect or a status replaces the image; otherwise the image's bytes (padded, replaced
// by an oversize body, or announced larger than they are) are sent whole, in chunks, dripping or stalling.
struct PreviewFault {
	int delayMs = 0;
	int status = 0;
	int redirectStatus = 0;
	QString redirectUrl;
	// Appends zero bytes to the image up to this size.
	qint64 padToBytes = 0;
	// Sends this many made-up bytes instead of the image.
	qint64 oversizeBytes = 0;
	// Announces this length while sending only the image, then leaves the connection open.
	qint64 announcedBytes = 0;
	// Sends the body in chunks, without announcing its length.
	bool chunked = false;
	// Sends this many bytes of the body in chunks, then nothing more; -1 sends everything.
	qint64 stallAfterBytes = -1;
	// Sends one chunk of dripBytes every dripMs.
	int dripMs = 0;
	int dripBytes = 256;
	// Answers left before the fault clears itself; 0 keeps it until it is cleared.
	int times = 0;
};

// Reads a preview fault from the control channel's JSON form ("delay_ms", "status", "redirect_status",
// "redirect_url", "pad_to_bytes", "oversize_bytes", "announced_bytes", "chunked", "stall_after_bytes",
// "drip_ms", "drip_bytes", "times"). False with a reason in error when a member is wrong.
bool previewFaultFromJson(const QJsonObject &object, PreviewFault *fault, QString *error);

// The JSON form of a preview fault, as previewFaultFromJson reads it.
QJsonObject previewFaultToJson(const PreviewFault &fault);
