// SPDX-License-Identifier: GPL-2.0-or-later
// PassportLogin: the Passport 1.4 exchange of a sign-in, run in the event loop: the nexus names
// the login service (its address is kept for the later sign-ins of the session), then the login
// service, whose redirections are followed, answers with a ticket or a refusal.
#pragma once

#include "platform/HttpsGet.h"

#include <QLoggingCategory>
#include <QObject>

#include <chrono>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcPassport)

class PassportLogin : public QObject
{
    Q_OBJECT
public:
    // nexusUrl: the nexus (https); timeout: the longest wait for each answer.
    PassportLogin(std::string nexusUrl, std::chrono::milliseconds timeout,
                  QObject* parent = nullptr);

    // Starts the exchange for challenge (the server's "USR ... TWN S" text); an exchange still
    // running ends first, without a report. One of the signals follows, from the event loop.
    void start(const std::string& account, const std::string& password,
               const std::string& challenge);
    // Ends the exchange without a report.
    void abort();
    bool running() const { return m_request.running(); }
    // The last exchange failed because a server could not be reached or did not answer in
    // time (not because it refused or answered wrongly).
    bool unreachable() const { return m_unreachable; }

signals:
    void ticketReceived(const std::string& ticket);
    // The exchange failed; message says why, for the user (Latin-1).
    void failed(const std::string& message);

private:
    enum class Step { Nexus, Login };
    // One request: the Authorization header goes with it at the login service.
    void request(Step step, const std::string& url);
    void answered(const platform::HttpsResult& result);
    void nexusAnswered(const platform::HttpsResult& result);
    void loginAnswered(const platform::HttpsResult& result);
    void fail(const std::string& message);

    // Redirections of one login followed before it counts as refused.
    static constexpr int MaxRedirections = 10;

    platform::HttpsRequest m_request;
    const std::string m_nexusUrl;
    const std::chrono::milliseconds m_timeout;
    // The login service the nexus named; empty until it has, and again once it cannot be
    // reached.
    std::string m_loginUrl;
    std::string m_account;
    std::string m_password;
    std::string m_challenge;
    std::string m_url; // of the request running
    Step m_step = Step::Nexus;
    int m_redirections = 0;
    bool m_unreachable = false;
};
