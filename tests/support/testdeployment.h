#ifndef TESTDEPLOYMENT_H
#define TESTDEPLOYMENT_H

#include <QString>
#include <QtGlobal>

// The deployment that test programs link in place of a built-in one: the same build settings
// and embedded :/branding/firebase.json that the console reads, filled at run time with the
// loopback port that the operating system gave the program.
namespace TestDeployment {

// Both templates may hold @port@. An empty configuration template keeps the configuration the
// program was built with (the repository's unfilled one). The configuration is made into a
// resource in the folder, which must outlive the program's use of it. Returns what went wrong,
// or an empty text.
QString install(quint16 port, const QString &accountsTemplate, const QString &configTemplate,
    const QString &folder);

// Points the three build-setting addresses elsewhere, for a test of what the client does with
// an address it must refuse; false when one is too long.
bool setServiceAddresses(const QString &accounts, const QString &storage, const QString &functions);

} // namespace TestDeployment

#endif
