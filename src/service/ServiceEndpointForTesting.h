#pragma once

#include <QUrl>

// Points every service request at another base address, such as the stand-in service on a loopback port.
// Tests only: the plug-in itself never calls this, so its requests can only reach the host of the build.
// The address must end with the service's path prefix ("/wp-json/lumivexa/v1/"); an empty address
// restores the host of the build.
void setServiceBaseUrlForTesting(const QUrl &baseUrl);
