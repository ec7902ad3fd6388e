// SPDX-License-Identifier: GPL-2.0-or-later
// Crash test of the stand-in's store: a stream of pipelined ADD, REM and REA from several signed-in
// accounts, the service killed with SIGKILL at a random point of it, restarted on the same file,
// and the file checked: every forward-list entry has its reverse entry and the other way round,
// no list version went back or fell below one a client was told, and each list holds what was
// acknowledged for every contact with no change still unanswered. Prints each kill point and a
// summary; exits 1 on any inconsistency. Replay a run with the seed it prints.
//   bench_crash [--kills N] [--seconds S] [--seed N]
#include "StandIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// Each account's email(i) is "k" followed by i, matching the prefix and count passed to the
// service's SEED command.
constexpr int Accounts = 6;         // signed in and changing each other's lists
constexpr int StreamLength = 400;   // commands per account and kill point
constexpr int ListBits = 1 | 2 | 4; // FL, AL, BL: what an owner changes itself
// The reverse-list bit is set by the service when someone else adds the owner, so it is left out
// of ListBits and out of the per-owner comparison.
constexpr int RL = 8;

QByteArray email(int i)
{
    return "k" + QByteArray::number(i) + "@bench.test";
}

// A snapshot of the store file: each account's list version, and the list bits of every (owner,
// contact) entry.
struct Stored
{
    std::map<QByteArray, int> versions;
    std::map<std::pair<QByteArray, QByteArray>, int> bits; // (owner, contact) -> list bits
};

// Opens its own named connection so the service's file is read independently. The inner block
// destroys the database handle and query before removeDatabase, which must not run while they are
// alive. Rows are merged into out. ok is false if opening fails or either query fails, and out may
// then be partly filled.
bool readStore(const QString& file, Stored& out)
{
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("SELECT email, version FROM accounts"));
            while (ok && q.next())
                out.versions[q.value(0).toByteArray()] = q.value(1).toInt();
            ok = ok && q.exec(QStringLiteral("SELECT owner, contact, bits FROM entries"));
            while (ok && q.next())
                out.bits[{q.value(0).toByteArray(), q.value(1).toByteArray()}] = q.value(2).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return ok;
}

// What one transaction number was sent with. list is the bit from listBit, and stays 0 for REA.
struct Sent
{
    QByteArray command; // ADD, REM, REA
    int list = 0;
    QByteArray contact;
};

// Any name other than FL, AL or BL gives 0.
int listBit(const QByteArray& name)
{
    return name == "FL" ? 1 : name == "AL" ? 2 : name == "BL" ? 4 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int kills = 30;
    int seconds = 55;
    // Random unless --seed is given. The seed is printed at the start and the end so a run can be
    // replayed.
    quint64 seed = std::random_device{}();
    const QStringList args = app.arguments();
    // Arguments are read in pairs. A trailing flag without a value is ignored, and an unknown flag
    // skips its value too.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--kills"))
            kills = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seed"))
            seed = args[i + 1].toULongLong();
    }
    std::printf("bench_crash: seed %llu, up to %d kill points in %d s\n",
                static_cast<unsigned long long>(seed), kills, seconds);
    std::fflush(stdout);
    std::mt19937_64 random(seed);
    // Both bounds are inclusive.
    auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("crash.sqlite"));
    StandInService service({QStringLiteral("--no-bots")}, file);
    if (!service.isReady() || !service.admin("SEED k " + QByteArray::number(Accounts) + " 2")) {
        std::fprintf(stderr, "bench_crash: the service did not start\n");
        return 2;
    }

    // The baseline for the version checks and for the model of the lists; it is updated after
    // every kill point.
    Stored previous;
    if (!readStore(file, previous))
        return 2;
    QElapsedTimer clock;
    clock.start();
    int points = 0, violations = 0;
    long long acknowledged = 0, unanswered = 0, storedBeyond = 0;
    // The time limit is only checked between kill points, so the last one can run past it.
    while (points < kills && clock.elapsed() < seconds * 1000LL) {
        ++points;
        // New clients for every kill point, since the kill drops the old connections. clearEntries
        // discards the sign-in replies so received() counts only answers to the stream.
        std::vector<std::unique_ptr<StandInClient>> clients;
        for (int i = 0; i < Accounts; ++i) {
            clients.push_back(std::make_unique<StandInClient>());
            if (!signIn(service, *clients.back(), email(i), "bench")) {
                std::fprintf(stderr, "bench_crash: %s cannot sign in\n", email(i).constData());
                return 2;
            }
            clients.back()->clearEntries();
        }

        // The stream: every account pipelines its commands at once.
        std::vector<std::map<int, Sent>> sent(Accounts);
        for (int i = 0; i < Accounts; ++i) {
            QByteArray batch;
            int trid = clients[i]->nextTrid();
            // Transaction numbers run on from the client's next one, one per command, and are the
            // keys for matching replies to what was sent.
            for (int n = 0; n < StreamLength; ++n, ++trid) {
                // Picks one of the other Accounts − 1 accounts by skipping i. For i = 2, a draw of
                // 2 becomes 3 and a draw of 1 stays 1.
                int other = uniform(0, Accounts - 2);
                if (other >= i)
                    ++other;
                Sent s;
                s.contact = email(other);
                // 0–3 is ADD, 4–7 is REM, 8 renames the owner itself and 9 names the contact. ADD
                // to FL takes an extra trailing " 0".
                const int kind = uniform(0, 9);
                static const char* const lists[] = {"FL", "AL", "BL"};
                const QByteArray list = lists[uniform(0, 2)];
                QByteArray line;
                if (kind < 4) {
                    s.command = "ADD";
                    s.list = listBit(list);
                    line = "ADD " + QByteArray::number(trid) + " " + list + " " + s.contact + " " +
                           s.contact + (list == "FL" ? " 0" : "");
                } else if (kind < 8) {
                    s.command = "REM";
                    s.list = listBit(list);
                    line = "REM " + QByteArray::number(trid) + " " + list + " " + s.contact;
                } else {
                    s.command = "REA";
                    const QByteArray who = kind == 8 ? email(i) : s.contact;
                    line = "REA " + QByteArray::number(trid) + " " + who + " n" +
                           QByteArray::number(uniform(0, 99999));
                }
                sent[i][trid] = s;
                batch += line + "\r\n";
            }
            clients[i]->sendRaw(batch);
        }
        // The kill point: after a random number of answers, so that it falls inside the stream
        // however fast the service works through it.
        const int answers = uniform(1, 300);
        auto received = [&] {
            std::size_t n = 0;
            for (const auto& client : clients)
                n += client->entries().size();
            return n;
        };
        QElapsedTimer waited;
        waited.start();
        (void)QTest::qWaitFor([&] { return received() >= std::size_t(answers); }, 20000);
        const int delay = int(waited.elapsed());
        ::kill(pid_t(service.processId()), SIGKILL);
        for (auto& client : clients)
            client->waitForDisconnect(5000);

        // What the clients were told.
        Stored model = previous;
        // told holds the highest version each owner was shown. inFlight holds the pairs with a
        // command still unanswered, whose stored outcome may legitimately be either.
        std::map<QByteArray, int> told;
        std::set<std::pair<QByteArray, QByteArray>> inFlight;
        for (int i = 0; i < Accounts; ++i) {
            while (auto entry = clients[i]->take()) {
                const QList<QByteArray> w = entry->line.split(' ');
                if (w.size() < 2)
                    continue;
                const int trid = w[1].toInt();
                // Number 0 ADD or REM lines are the service's own notices of changes to this
                // account's reverse list; only their version (word 3) is kept.
                if (trid == 0 && w.size() >= 4 && (w[0] == "ADD" || w[0] == "REM")) {
                    told[email(i)] = std::max(told[email(i)], w[3].toInt()); // reverse list
                    continue;
                }
                auto it = sent[i].find(trid);
                // Replies to numbers not sent in this stream are skipped. Matched ones are erased,
                // so whatever remains in sent[i] went unanswered.
                if (it == sent[i].end())
                    continue;
                const Sent s = it->second;
                sent[i].erase(it);
                if (w[0] != s.command)
                    continue; // an error: nothing changed
                ++acknowledged;
                // REA carries the version in word 2, ADD and REM in word 3.
                const int version = (w[0] == "REA" ? w[2] : w[3]).toInt();
                told[email(i)] = std::max(told[email(i)], version);
                // The model starts from the stored bits and applies each acknowledged change in
                // reply order.
                int& bits = model.bits[{email(i), s.contact}];
                if (w[0] == "ADD")
                    bits |= s.list;
                else if (w[0] == "REM")
                    bits &= ~s.list;
            }
            for (const auto& [trid, s] : sent[i]) {
                ++unanswered;
                inFlight.insert({email(i), s.contact});
            }
        }

        // Restarted on the same file. The checks below read what survived the kill.
        if (!service.restart()) {
            std::fprintf(stderr, "bench_crash: the service does not start again\n");
            return 1;
        }
        Stored now;
        if (!readStore(file, now)) {
            std::fprintf(stderr, "bench_crash: the file cannot be read\n");
            return 1;
        }
        int found = 0;
        auto report = [&](const std::string& what) {
            ++found;
            std::printf("  inconsistent: %s\n", what.c_str());
        };
        // The FL bit of A→B must match the RL bit of B→A. A missing entry counts as no bits.
        for (const auto& [key, bits] : now.bits) {
            const auto back = now.bits.find({key.second, key.first});
            const int backBits = back == now.bits.end() ? 0 : back->second;
            if (bool(bits & 1) != bool(backBits & RL))
                report(key.first.toStdString() + " -> " + key.second.toStdString() +
                       " forward and reverse lists disagree");
        }
        for (int i = 0; i < Accounts; ++i) {
            const QByteArray a = email(i);
            const int stored = now.versions[a];
            // A stored version may not drop below the previous snapshot nor below the highest
            // version the owner was told.
            if (stored < previous.versions[a] || stored < told[a])
                report(a.toStdString() + " version " + std::to_string(stored) + " below " +
                       std::to_string(std::max(previous.versions[a], told[a])));
            // Counts owners whose stored version passed the last one they were told: changes
            // committed but never acknowledged. Owners who were told nothing are left out.
            storedBeyond += stored > told[a] && told[a] > 0;
            for (int j = 0; j < Accounts; ++j) {
                // Pairs with an unanswered command are not compared, since either outcome is
                // consistent.
                if (i == j || inFlight.count({a, email(j)}))
                    continue;
                const auto key = std::make_pair(a, email(j));
                const int want = model.bits.count(key) ? model.bits[key] & ListBits : 0;
                const int have = now.bits.count(key) ? now.bits[key] & ListBits : 0;
                if (want != have)
                    report(a.toStdString() + " -> " + email(j).toStdString() + " lists " +
                           std::to_string(have) + ", acknowledged " + std::to_string(want));
            }
        }
        violations += found;
        std::printf("kill %2d after %3d answers (%4d ms): %s\n", points, answers, delay,
                    found ? "INCONSISTENT" : "ok");
        std::fflush(stdout);
        // What survived becomes the baseline for the next kill point.
        previous = now;
    }
    std::printf("bench_crash: %d kill points in %.1f s, %lld changes acknowledged, %lld commands "
                "unanswered at the kills, %lld lists stored past what their owner was told, "
                "%d inconsistencies (seed %llu)\n",
                points, double(clock.elapsed()) / 1000, acknowledged, unanswered, storedBeyond,
                violations, static_cast<unsigned long long>(seed));
    // Exits 1 for any inconsistency. Setup failures exit earlier with 2.
    return violations ? 1 : 0;
}
