// SPDX-License-Identifier: GPL-2.0-or-later
// LocalCertificates: the stand-in's own CA and HTTPS certificate, made in its data folder on
// first start with the openssl command-line tool (Qt has no API to make certificates).
#pragma once

#include <QString>

struct LocalCertificates
{
    QString certFile; // server.pem: the server certificate, signed by ca.pem
    QString keyFile;  // server.key
};

// Makes what is missing or expired in folder: "ca.pem"/"ca.key", a CA that a critical name
// constraint limits to localhost, 127.0.0.1 and the tandril.test domain, and
// "server.pem"/"server.key" signed by it. Keys are readable by the user alone. An existing CA is
// kept, so what already trusts it goes on doing so.
bool EnsureLocalCertificates(const QString& folder, LocalCertificates* out, QString* error);
