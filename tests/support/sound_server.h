// A private PulseAudio server with one null sink, for tests that must hear what the
// program plays. Its socket lives in a temporary folder; PULSE_SERVER points at it.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace tessaro_test {

class SoundServer {
public:
    SoundServer() {
        QDir().mkpath(dir_.path() + "/run");
        QDir().mkpath(dir_.path() + "/home");
        // Access for the owner alone, since a runtime directory must be private to its user;
        // mkpath leaves the mode to the umask.
        QFile::setPermissions(dir_.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = dir_.path() + "/run/native";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path() + "/home");
        env.insert("XDG_RUNTIME_DIR", dir_.path() + "/run");
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -n no default configuration loads, so the two modules named here are the only ones.
        // Not daemonizing keeps the server a direct child that terminate() can reach.
        server_.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--log-target=stderr", "--log-level=error", "-L",
                                     "module-null-sink sink_name=tessaro_null rate=48000 channels=2", "-L",
                                     "module-native-protocol-unix socket=" + socket_});
        // A started process does not yet listen, so the second wait looks for the socket file. It
        // is skipped when the program could not start.
        started_ = server_.waitForStarted(10000) && QTest::qWaitFor([&] { return QFile::exists(socket_); }, 30000);
        // Set even when the start failed, so a test has to check started() before it relies on
        // sound.
        qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
    }
    ~SoundServer() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    bool started() const { return started_; }

private:
    // Declared before server_, so destroyed after it: the folder outlasts the process that uses
    // it.
    QTemporaryDir dir_;
    QString socket_;
    QProcess server_;
    bool started_ = false;
};

}  // namespace tessaro_test
