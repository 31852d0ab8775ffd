#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>

namespace qvpsync::test {

// Debian's Chromium, headless with a fresh profile, driven through the DevTools protocol on a
// pipe (fd 3 in, fd 4 out): one page, loaded, read and photographed as a person's browser would.
// Every call waits at most `timeout`; a failure or a late answer throws Exception.
class THeadlessChromium {
public:
  explicit THeadlessChromium(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ~THeadlessChromium();
  THeadlessChromium(const THeadlessChromium&) = delete;
  THeadlessChromium& operator=(const THeadlessChromium&) = delete;

  // The browser's program, or empty when none is installed.
  static QString Program();

  // Loads `url` and waits for its load event.
  void Navigate(const QUrl& url);
  // Runs `script` in the page and returns its value (JSON-able values only).
  QJsonValue Evaluate(const QString& script);
  // Runs `script`, which makes the page go elsewhere (a form's submit), and waits for the next
  // page's load event.
  void EvaluateAndWaitForLoad(const QString& script);
  // The page's cookies, as the protocol describes them.
  QList<QJsonObject> Cookies();
  // Lays the page out `width` pixels wide (a phone's screen when `mobile`).
  void SetViewport(int width, int height, bool mobile);
  // A PNG of the whole page at the current width.
  QByteArray Screenshot();
  // A command of the protocol on the page; its result.
  QJsonObject Call(const QString& method, const QJsonObject& params = {});

private:
  QJsonObject Send(const QString& method, const QJsonObject& params, bool onPage);
  QJsonObject NextMessage();
  void WaitForEvent(const QString& method);

  std::chrono::milliseconds FTimeout;
  QTemporaryDir FProfile;
  QProcess FProcess;
  int FToBrowser = -1;
  int FFromBrowser = -1;
  int FNextId = 1;
  QString FSession;
  QByteArray FBuffer;
  QList<QJsonObject> FEvents;  // received while waiting for an answer
};

}  // namespace qvpsync::test
