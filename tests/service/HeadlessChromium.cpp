/*
 * Drives a headless browser over the DevTools protocol on a pair of pipes, exchanging JSON
 * messages each ended by a NUL byte. The constructor starts the browser with
 * --remote-debugging-pipe on descriptors 3 and 4, opens a blank page target and attaches a flat
 * session. Call sends commands to that session, while Send without the session addresses the
 * browser itself. Send blocks until the answer with its id arrives, keeping messages without an id
 * as events for WaitForEvent. Every read goes through NextMessage, whose wait for one message is
 * bounded by the constructor's timeout.
 */
#include "HeadlessChromium.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/Exception.h"

namespace qvpsync::test {

using namespace Qt::Literals::StringLiterals;

// Returns the first of the two names found on PATH; an empty result makes the start fail and the
// constructor throw.
QString THeadlessChromium::Program() {
  for (const QString& name : {u"chromium"_s, u"chromium-browser"_s}) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
      return found;
  }
  return {};
}

THeadlessChromium::THeadlessChromium(std::chrono::milliseconds timeout) : FTimeout(timeout) {
  int in[2], out[2];  // in: we write, the browser reads as fd 3; out: it writes as fd 4
  // O_CLOEXEC keeps the pipes out of the child, except the copies dup2 places on 3 and 4, which do
  // not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw Exception(u"Cannot make the pipes to the browser."_s);
  // The parent keeps in[1] and out[0]; it closes the child's ends once the process has started.
  const int childIn = in[0], childOut = out[1];
  FToBrowser = in[1];
  FFromBrowser = out[0];
  // Runs in the child between fork and exec, so only the child's descriptors change.
  FProcess.setChildProcessModifier([childIn, childOut] {
    // Past the low numbers first, so that placing one cannot close the other.
    const int a = ::fcntl(childIn, F_DUPFD, 10), b = ::fcntl(childOut, F_DUPFD, 10);
    ::dup2(a, 3);
    ::dup2(b, 4);
    ::close(a);
    ::close(b);
  });
  // The browser's own output is discarded.
  FProcess.setStandardOutputFile(QProcess::nullDevice());
  FProcess.setStandardErrorFile(QProcess::nullDevice());
  FProcess.start(
      Program(),
      {u"--headless"_s, u"--no-sandbox"_s, u"--disable-gpu"_s, u"--disable-quic"_s,
       u"--no-first-run"_s, u"--disable-background-networking"_s, u"--disable-component-update"_s,
       u"--disable-sync"_s, u"--hide-scrollbars"_s, u"--remote-debugging-pipe"_s,
       u"--user-data-dir="_s + FProfile.path(), u"about:blank"_s});
  ::close(childIn);
  ::close(childOut);
  if (!FProcess.waitForStarted(30000))
    throw Exception(u"The browser did not start: "_s + FProcess.errorString());
  // These two commands address the browser without a session; flatten makes later commands name
  // the session inside the message, as Send does.
  const QJsonObject target = Send(u"Target.createTarget"_s, {{u"url"_s, u"about:blank"_s}}, false);
  const QJsonObject attached =
      Send(u"Target.attachToTarget"_s,
           {{u"targetId"_s, target.value(u"targetId"_s)}, {u"flatten"_s, true}}, false);
  FSession = attached.value(u"sessionId"_s).toString();
  // Page.enable makes the page report events such as Page.loadEventFired, which Navigate waits
  // for.
  Call(u"Page.enable"_s);
}

THeadlessChromium::~THeadlessChromium() {
  if (FProcess.state() != QProcess::NotRunning) {
    try {
      // Errors are ignored, since the process is killed below if it has not exited within 10
      // seconds.
      Send(u"Browser.close"_s, {}, false);
    } catch (const std::exception&) {
    }
    if (!FProcess.waitForFinished(10000)) {
      FProcess.kill();
      FProcess.waitForFinished(10000);
    }
  }
  ::close(FToBrowser);
  ::close(FFromBrowser);
}

QJsonObject THeadlessChromium::Call(const QString& method, const QJsonObject& params) {
  return Send(method, params, true);
}

QJsonObject THeadlessChromium::Send(const QString& method, const QJsonObject& params, bool onPage) {
  // Each message gets the next id so that Send can recognise its own answer.
  const int id = FNextId++;
  QJsonObject message{{u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}};
  if (onPage)
    message.insert(u"sessionId"_s, FSession);
  QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
  // The NUL byte ends the message for the pipe transport; NextMessage splits on the same byte.
  bytes.append('\0');
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n =
        ::write(FToBrowser, bytes.constData() + done, std::size_t(bytes.size() - done));
    // An interrupted write is retried; any other failure, or a write of zero bytes, throws.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw Exception(u"The browser does not take %1."_s.arg(method));
    done += n;
  }
  for (;;) {
    const QJsonObject answer = NextMessage();
    if (!answer.contains(u"id"_s)) {
      FEvents.append(answer);
      continue;
    }
    // Answers to other ids are dropped.
    if (answer.value(u"id"_s).toInt() != id)
      continue;
    if (answer.contains(u"error"_s))
      throw Exception(u"%1 failed: %2"_s.arg(
          method, QString::fromUtf8(QJsonDocument(answer.value(u"error"_s).toObject()).toJson())));
    // An answer without a result yields an empty object.
    return answer.value(u"result"_s).toObject();
  }
}

QJsonObject THeadlessChromium::NextMessage() {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    // Messages already buffered come out before anything more is read.
    const qsizetype end = FBuffer.indexOf('\0');
    if (end >= 0) {
      const QByteArray one = FBuffer.left(end);
      FBuffer.remove(0, end + 1);
      // A message that is not a JSON object yields an empty object.
      return QJsonDocument::fromJson(one).object();
    }
    // For example, a 5000 ms timeout after 1200 ms of waiting leaves 3800 ms for poll.
    const auto left = FTimeout.count() - waited.elapsed();
    if (left <= 0)
      throw Exception(u"The browser did not answer in time."_s);
    pollfd p{FFromBrowser, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR)
      continue;
    // A poll timeout loops back, where the elapsed-time check then throws.
    if (ready <= 0)
      continue;
    char chunk[65536];
    const ssize_t n = ::read(FFromBrowser, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    // A read of zero bytes means the browser closed its end.
    if (n <= 0)
      throw Exception(u"The browser closed its pipe."_s);
    FBuffer.append(chunk, n);
  }
}

void THeadlessChromium::WaitForEvent(const QString& method) {
  for (;;) {
    for (qsizetype i = 0; i < FEvents.size(); ++i) {
      if (FEvents[i].value(u"method"_s).toString() == method) {
        // Removes the matching event and every event before it; later events stay.
        FEvents.remove(0, i + 1);
        return;
      }
    }
    // When nothing matches, the stored events are dropped and one new message is read and checked.
    FEvents.clear();
    FEvents.append(NextMessage());
  }
}

void THeadlessChromium::Navigate(const QUrl& url) {
  // Cleared first so that an earlier load event cannot end the wait.
  FEvents.clear();
  Call(u"Page.navigate"_s, {{u"url"_s, url.toString()}});
  WaitForEvent(u"Page.loadEventFired"_s);
}

QJsonValue THeadlessChromium::Evaluate(const QString& script) {
  const QJsonObject result =
      Call(u"Runtime.evaluate"_s, {{u"expression"_s, script}, {u"returnByValue"_s, true}});
  // returnByValue puts the value itself in the result; a thrown script error becomes an Exception
  // carrying its details as compact JSON.
  if (result.contains(u"exceptionDetails"_s))
    throw Exception(u"The page's script failed: "_s +
                    QString::fromUtf8(QJsonDocument(result.value(u"exceptionDetails"_s).toObject())
                                          .toJson(QJsonDocument::Compact)));
  return result.value(u"result"_s).toObject().value(u"value"_s);
}

void THeadlessChromium::EvaluateAndWaitForLoad(const QString& script) {
  // Cleared before the script runs, for the same reason as in Navigate.
  FEvents.clear();
  Evaluate(script);
  WaitForEvent(u"Page.loadEventFired"_s);
}

QList<QJsonObject> THeadlessChromium::Cookies() {
  QList<QJsonObject> cookies;
  for (const QJsonValue& c : Call(u"Network.getCookies"_s).value(u"cookies"_s).toArray())
    cookies << c.toObject();
  return cookies;
}

void THeadlessChromium::SetViewport(int width, int height, bool mobile) {
  Call(u"Emulation.setDeviceMetricsOverride"_s, {{u"width"_s, width},
                                                 {u"height"_s, height},
                                                 {u"deviceScaleFactor"_s, 1},
                                                 {u"mobile"_s, mobile}});
}

QByteArray THeadlessChromium::Screenshot() {
  const QJsonObject size = Call(u"Page.getLayoutMetrics"_s).value(u"cssContentSize"_s).toObject();
  // The clip covers the whole content size in CSS pixels, and captureBeyondViewport captures parts
  // outside the viewport.
  const QJsonObject clip{{u"x"_s, 0},
                         {u"y"_s, 0},
                         {u"width"_s, size.value(u"width"_s).toDouble()},
                         {u"height"_s, size.value(u"height"_s).toDouble()},
                         {u"scale"_s, 1}};
  const QJsonObject result =
      Call(u"Page.captureScreenshot"_s,
           {{u"format"_s, u"png"_s}, {u"clip"_s, clip}, {u"captureBeyondViewport"_s, true}});
  // The PNG arrives as base64 text and is decoded here.
  return QByteArray::fromBase64(result.value(u"data"_s).toString().toLatin1());
}

}  // namespace qvpsync::test
