/*
 * Builds the operation wizards and the animated arrows in their headers. MakeWizardForm pairs a
 * TfmSyncOutInWizard, outgoing or incoming, with the navigation controller of the kind. It then
 * attaches the window's scheduler factory and, for seeding controllers, a task-list opener before
 * handing the controller to the window. TSyncArrows runs its own 150 ms timer that advances two
 * phase counters. paintEvent draws from those counters, and the window's ButtonsUpdated either
 * rewinds the phases or stops the animation once the operation has finished on the Progress page.
 */
#include "ui/SyncWizards.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "desktop/InitialSyncNavControllers.h"
#include "desktop/NavController.h"
#include "desktop/SyncInNavController.h"
#include "desktop/SyncOutNavController.h"
#include "tasks/TaskScheduler.h"
#include "tasks/VellInitialSyncOutNavController.h"
#include "ui/fmSyncSchedTasks.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

constexpr int VerticalPhases = 7;
constexpr int SidePhases = 3;

// An arrow from `from` to `to` with its head at `to`.
void DrawArrow(QPainter& painter, QPointF from, QPointF to) {
  painter.drawLine(from, to);
  // The direction is a unit vector. Clamping the length to at least 1 avoids a division by zero
  // when from equals to, in which case the vector is zero and the head collapses to a point.
  const QPointF direction = (to - from) / std::max(1.0, QLineF(from, to).length());
  const QPointF normal(-direction.y(), direction.x());
  QPainterPath head;
  head.moveTo(to);
  // The head's base sits 6 px back along the line and 4 px to either side. The resulting triangle
  // is filled in the pen colour.
  head.lineTo(to - direction * 6 + normal * 4);
  head.lineTo(to - direction * 6 - normal * 4);
  head.closeSubpath();
  painter.fillPath(head, painter.pen().color());
}

}  // namespace

TSyncArrows::TSyncArrows(bool outgoing, QWidget* parent)
    : QWidget(parent), FOutgoing(outgoing), FTimer(new QTimer(this)) {
  setObjectName(u"imgSyncArrows"_s);
  setAccessibleName(outgoing ? u"Sync Out"_s : u"Sync In"_s);
  connect(FTimer, &QTimer::timeout, this, [this] {
    // The two counters cycle on their own: the vertical one goes 0 to 6 and the side one 0 to 2.
    // At 150 ms per tick a full vertical cycle takes 1050 ms and a side cycle 450 ms, so the two
    // line up again every 21 ticks.
    FVerticalPhase = (FVerticalPhase + 1) % VerticalPhases;
    FSidePhase = (FSidePhase + 1) % SidePhases;
    update();
  });
  FTimer->start(150);
}

QSize TSyncArrows::sizeHint() const {
  // The size follows the font, so a font 16 px high gives an 80×48 widget; the window fixes the
  // widget at this size.
  const int unit = fontMetrics().height();
  return {unit * 5, unit * 3};
}

void TSyncArrows::ResetArrows() {
  FVerticalPhase = 0;
  FSidePhase = 0;
  update();
}

// FStopped is never cleared, so ResetArrows after Stop only rewinds the phases while the timer
// stays off and only the computer is drawn.
void TSyncArrows::Stop() {
  FStopped = true;
  FTimer->stop();
  update();
}

bool TSyncArrows::IsMoving() const {
  return FTimer->isActive();
}

void TSyncArrows::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect();
  // All geometry is in sixths of the height. A 48 px high widget gives a unit of 8, a screen
  // 25.6×17.6 placed 9.6 from the top, and the bottom arrows at y = 43.2.
  const qreal unit = area.height() / 6.0;
  // The computer: a screen on a stand.
  const QRectF screen(area.center().x() - unit * 1.6, unit * 1.2, unit * 3.2, unit * 2.2);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawRoundedRect(screen, 3, 3);
  painter.drawLine(QPointF(screen.center().x(), screen.bottom()),
                   QPointF(screen.center().x(), screen.bottom() + unit * 0.7));
  painter.drawLine(QPointF(screen.center().x() - unit, screen.bottom() + unit * 0.7),
                   QPointF(screen.center().x() + unit, screen.bottom() + unit * 0.7));
  if (FStopped)
    return;
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  // Up and down arrows beside the screen, moving by phase.
  const qreal travel = unit * 1.5 * FVerticalPhase / (VerticalPhases - 1);
  const qreal top = unit * 0.5;
  const qreal left = screen.left() - unit * 0.8;
  const qreal right = screen.right() + unit * 0.8;
  // Screen y grows downward. Outgoing arrows therefore point up and climb as travel grows, while
  // incoming ones point down and sink.
  if (FOutgoing) {
    DrawArrow(painter, {left, top + unit * 2.5 - travel}, {left, top + unit * 1.2 - travel});
    DrawArrow(painter, {right, top + unit * 2.5 - travel}, {right, top + unit * 1.2 - travel});
  } else {
    DrawArrow(painter, {left, top + travel}, {left, top + unit * 1.3 + travel});
    DrawArrow(painter, {right, top + travel}, {right, top + unit * 1.3 + travel});
  }
  // The side arrows below the screen, in three steps.
  const qreal step = unit * 0.6 * FSidePhase;
  const qreal y = area.height() - unit * 0.6;
  if (FOutgoing)
    DrawArrow(painter, {screen.center().x() + step, y},
              {screen.center().x() + unit * 1.2 + step, y});
  else
    DrawArrow(painter, {screen.center().x() + unit * 2.4 - step, y},
              {screen.center().x() + unit * 1.2 - step, y});
}

TfmSyncOutInWizard::TfmSyncOutInWizard(bool outgoing, const TDesktopContext& context,
                                       TSyncBaseDB& db, QWidget* parent)
    : TfmSyncBaseBuilder(context, db, parent), FArrows(new TSyncArrows(outgoing, this)) {
  setObjectName(outgoing ? u"fmSyncOutWizard"_s : u"fmSyncInWizard"_s);
  FArrows->setFixedSize(FArrows->sizeHint());
  HeaderLayout()->addWidget(FArrows);
}

// The animation stops only when all three hold: the controller reports the process done, nothing
// is running, and the Progress page is showing. Every other button update rewinds the phases to 0.
void TfmSyncOutInWizard::ButtonsUpdated() {
  if (NavController() && NavController()->ProcessDone() && !IsRunning() &&
      CurrentPageKind() == TPageKind::Progress)
    FArrows->Stop();
  else
    FArrows->ResetArrows();
}

// WizardKindScheduledTask (6) is not listed here, so it reports false, and MakeWizardForm throws
// for it.
bool IsWizardKindAvailable(int kind) {
  return kind == WizardKindSyncOut || kind == WizardKindSyncIn || kind == WizardKindSyncActivate ||
         kind == WizardKindInitialSyncOut || kind == WizardKindInitialSyncIn ||
         kind == WizardKindVellInitialSyncOut;
}

std::unique_ptr<TfmSyncBaseBuilder> MakeWizardForm(
    int kind, const TDesktopContext& context, TSyncBaseDB& db, QWidget* parent,
    std::function<std::unique_ptr<TTaskScheduler>()> makeScheduler) {
  std::unique_ptr<TfmSyncBaseBuilder> form;
  std::unique_ptr<TSyncNavController> nav;
  // The scheduler the window was given when it is needed, else the machine's.
  auto windowScheduler = [&form] {
    // The static_cast holds because every branch of the switch creates a TfmSyncOutInWizard.
    return [window = static_cast<TfmSyncOutInWizard*>(form.get())] {
      return window->MakeScheduler ? window->MakeScheduler() : CreateTaskScheduler();
    };
  };
  switch (kind) {
    case WizardKindSyncOut:
      form = std::make_unique<TfmSyncOutInWizard>(true, context, db, parent);
      nav = std::make_unique<TSyncOutNavController>(context, db);
      break;
    case WizardKindSyncIn:
      form = std::make_unique<TfmSyncOutInWizard>(false, context, db, parent);
      nav = std::make_unique<TSyncInNavController>(context, db);
      break;
    case WizardKindSyncActivate:
      form = std::make_unique<TfmSyncOutInWizard>(true, context, db, parent);
      form->setObjectName(u"fmSyncActivateWizard"_s);
      nav = std::make_unique<TSyncActivateNavController>(context, db);
      break;
    case WizardKindInitialSyncOut:
      form = std::make_unique<TfmSyncOutInWizard>(true, context, db, parent);
      form->setObjectName(u"fmInitialSyncOutWizard"_s);
      nav = std::make_unique<TInitialSyncOutNavController>(context, db);
      break;
    case WizardKindInitialSyncIn:
      form = std::make_unique<TfmSyncOutInWizard>(false, context, db, parent);
      form->setObjectName(u"fmInitialSyncInWizard"_s);
      nav = std::make_unique<TInitialSyncInNavController>(context, db);
      break;
    case WizardKindVellInitialSyncOut:
      form = std::make_unique<TfmSyncOutInWizard>(true, context, db, parent);
      form->setObjectName(u"fmVellInitialSyncOutWizard"_s);
      nav = std::make_unique<TInitialSyncOutVellNavController>(context, db, windowScheduler());
      break;
    default:
      throw EDeveloperException(u"Unable to make Wizard Form.  Type ("_s + QString::number(kind) +
                                u") is unknown."_s);
  }
  // An empty makeScheduler leaves MakeScheduler empty, and the closures then fall back to
  // CreateTaskScheduler.
  static_cast<TfmSyncOutInWizard&>(*form).MakeScheduler = std::move(makeScheduler);
  // Only controllers derived from TBaseInitialSyncOutNavController get a task-list opener. The
  // opener holds context and db by reference, so both must outlive the window.
  if (auto* seeding = dynamic_cast<TBaseInitialSyncOutNavController*>(nav.get())) {
    // The window owns the controller, so it outlives the opener.
    auto* window = static_cast<TfmSyncOutInWizard*>(form.get());
    seeding->SetTaskListOpener(
        [window, &context, &db](std::vector<TExpectedReceiver> newDatabases) {
          ShowScheduledTasks(context, db, window, window->MakeScheduler, window->ExecDialog,
                             std::move(newDatabases), true);
        });
  }
  // The controller is set last, so the scheduler factory and the opener are already in place when
  // it takes over the window.
  form->SetNavController(std::move(nav));
  return form;
}

}  // namespace qvpsync
