/*
 * Builds the signals window: a toolbar for span, pause and the two exports, a notice shown while
 * polling is off, and the plot. Samples come in from outside through AddStateRead or AddSample.
 * Each is added to m_history, and then the plot is told to draw it. The plot holds the span and
 * pause state. Toolbar changes go straight to it, and the setters here drive the toolbar so that
 * both stay in step. Exports ask m_choosePath for a path, which SetSavePathChooser can replace,
 * and report failures in a warning box.
 */
#include "SignalsWnd.h"

#include "Resource.h"
#include "SignalExport.h"
#include "SignalPlot.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

using namespace pinvale;
using namespace pinvale::console;

namespace {

QString DefaultSavePath(QWidget* parent, const QString& caption, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

} // namespace

CSignalsWnd::CSignalsWnd(QWidget* owner) : QWidget(owner, Qt::Window), m_choosePath(DefaultSavePath)
{
    setWindowTitle(QStringLiteral("Signals - %1").arg(QString::fromLatin1(APP_NAME)));
    // Started once here, so AddStateRead stamps each sample with the milliseconds since the window
    // was built.
    m_clock.start();
    m_notice = new QLabel(QString::fromLatin1(POLLING_OFF_TEXT), this);
    m_notice->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: #5d4000; padding: 4px; }"));
    // The plot is given m_history as its live samples; AddSample calls SamplesChanged after each
    // Add so the plot draws the new one.
    m_plot = new SignalPlot(m_history, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildToolbar());
    layout->addWidget(m_notice);
    layout->addWidget(m_plot, 1);
    // Starts with the notice shown; OpenSignalsWindow then passes the dialog's actual polling
    // state.
    SetPolling(false);
}

QWidget* CSignalsWnd::BuildToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    m_span = new QComboBox(bar);
    // Each item carries its span in milliseconds as item data, which both the index handler and
    // the findData in SetSpanMs read.
    for (const SpanChoice& choice : SPAN_CHOICES) m_span->addItem(QString::fromLatin1(choice.text), qint64{choice.ms});
    auto* spanLabel = new QLabel(tr("&Span:"), bar);
    spanLabel->setBuddy(m_span);
    m_pause = new QPushButton(tr("&Pause"), bar);
    m_pause->setCheckable(true);
    auto* samples = new QPushButton(tr("Export &Samples..."), bar);
    auto* png = new QPushButton(tr("Export P&NG..."), bar);
    row->addWidget(spanLabel);
    row->addWidget(m_span);
    row->addWidget(m_pause);
    row->addStretch(1);
    row->addWidget(samples);
    row->addWidget(png);

    connect(m_span, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_plot->SetSpanMs(m_span->itemData(index).toLongLong()); });
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) { m_plot->SetPaused(paused); });
    connect(samples, &QPushButton::clicked, this, &CSignalsWnd::OnExportSamples);
    connect(png, &QPushButton::clicked, this, &CSignalsWnd::OnExportPng);
    m_span->setCurrentIndex(static_cast<int>(DEFAULT_SPAN_INDEX));
    // The first addItem already made index 0 current, before the connection existed. If
    // DEFAULT_SPAN_INDEX is 0, setCurrentIndex emits nothing, so the plot's span is also set
    // directly.
    m_plot->SetSpanMs(SPAN_CHOICES[DEFAULT_SPAN_INDEX].ms);
    return bar;
}

void CSignalsWnd::ShowBeside(const QWidget& owner)
{
    constexpr int gap = 8;
    const QRect frame = owner.frameGeometry();
    // The window's present size, grown in each dimension to the size hint where it is smaller.
    const QSize wanted = size().expandedTo(sizeHint());
    // With no screen the available rectangle is null and contains nothing, so neither move happens
    // and the platform keeps its placement.
    const QRect available = owner.screen() ? owner.screen()->availableGeometry() : QRect();
    // Example: with an owner frame from x 100 to 499, the right candidate starts at 499 + 1 + 8 =
    // 508.
    const QRect right(QPoint(frame.right() + 1 + gap, frame.top()), wanted);
    const QRect left(QPoint(frame.left() - gap - wanted.width(), frame.top()), wanted);
    if (available.contains(right)) move(right.topLeft());
    else if (available.contains(left)) move(left.topLeft());
    resize(wanted);
    show();
}

void CSignalsWnd::AddStateRead(const StateReply& state)
{
    AddSample(m_clock.elapsed(), state);
}

void CSignalsWnd::AddSample(std::int64_t timeMs, const StateReply& state)
{
    m_history.Add({timeMs, state});
    m_plot->SamplesChanged();
}

void CSignalsWnd::SetPolling(bool polling)
{
    m_notice->setVisible(!polling);
}

bool CSignalsWnd::IsNoticeShown() const
{
    // isHidden rather than isVisible, so the answer stays true while the whole window is hidden.
    return !m_notice->isHidden();
}

void CSignalsWnd::SetSpanMs(std::int64_t spanMs)
{
    // The chooser shows the span when it is one of its own.
    m_plot->SetSpanMs(spanMs);
    // The span is read back from the plot, not from the argument. findData gives -1 for a span
    // that is not in the list, which leaves the chooser's selection as it was.
    const int index = m_span->findData(qint64{m_plot->SpanMs()});
    if (index >= 0) m_span->setCurrentIndex(index);
}

std::int64_t CSignalsWnd::SpanMs() const
{
    return m_plot->SpanMs();
}

void CSignalsWnd::SetPaused(bool paused)
{
    // Goes through the button so that its toggled signal reaches the plot; a value equal to the
    // button's state emits nothing.
    m_pause->setChecked(paused);
}

bool CSignalsWnd::IsPaused() const
{
    return m_plot->IsPaused();
}

bool CSignalsWnd::ExportSamples(const QString& path, QString* error) const
{
    // The path's extension picks the format; nullopt means the name matched none of them.
    const std::optional<std::string> bytes = ExportSamplesNamed(m_history, path.toStdString());
    if (!bytes) {
        if (error) *error = QString::fromLatin1(UNKNOWN_EXPORT_NAME_TEXT);
        return false;
    }
    // Written to a temporary file and renamed, so a failure leaves any earlier
    // file of that name as it was.
    QSaveFile file(path);
    // Short-circuits: a failed open skips the write, and a failed write skips commit. An
    // uncommitted QSaveFile discards its temporary file when destroyed, and errorString names the
    // step that failed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes->data(), static_cast<qint64>(bytes->size())) < 0 ||
        !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

bool CSignalsWnd::ExportPng(const QString& path, QString* error) const
{
    // grab renders the plot as it is shown now, so the PNG holds the current span and, when
    // paused, the frozen view.
    if (m_plot->grab().save(path, "PNG")) return true;
    if (error) *error = tr("the picture could not be written");
    return false;
}

void CSignalsWnd::OnExportSamples()
{
    const QString path = m_choosePath(this, tr("Export samples"),
                                      tr("CSV files (*.csv);;Value change dumps (*.vcd);;sigrok sessions (*.sr)"));
    QString error;
    // An empty path means the user cancelled: nothing is written and no message appears.
    if (!path.isEmpty() && !ExportSamples(path, &error)) ReportExportError(tr("Could not write %1: %2").arg(path, error));
}

void CSignalsWnd::OnExportPng()
{
    const QString path = m_choosePath(this, tr("Export view as PNG"), tr("PNG images (*.png)"));
    QString error;
    if (!path.isEmpty() && !ExportPng(path, &error)) ReportExportError(tr("Could not write %1: %2").arg(path, error));
}

void CSignalsWnd::ReportExportError(const QString& error)
{
    // A modal box that blocks until closed, titled like this window.
    QMessageBox box(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
    box.exec();
}
