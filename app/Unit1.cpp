#include "Unit1.h"

#include "animation_save.h"
#include "application.h"
#include "bitmap_image.h"
#include "contrast.h"
#include "file_system_path.h"
#include "gauge.h"
#include "image.h"
#include "open_picture_dialog.h"
#include "picture_drops.h"
#include "picture_loader.h"
#include "platform_error.h"
#include "prepare.h"
#include "run_loop.h"
#include "spin_edit.h"
#include "tick_count.h"
#include "track_bar.h"
#include "xp_manifest.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace crossfade {

TForm1* Form1 = nullptr;

WorkingBitmaps WorkingSlots;
BitmapHandle& BlendBitmap = WorkingSlots.BlendBitmap;
BitmapHandle& Picture1Bitmap = WorkingSlots.Picture1Bitmap;
BitmapHandle& Picture2Bitmap = WorkingSlots.Picture2Bitmap;

namespace {

constexpr QPoint kWindowPosition{192, 114};
constexpr QSize kClientSize{680, 441};
// Rows of the stage painted at a time: fewer than Qt hands to its worker threads.
constexpr int kStageBandRows = 64;

template <class Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// Labels size themselves to their caption on one line, growing to the right, and show it
// exactly as it is: an "&" in a path is a character of the path, not a mnemonic.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& caption)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(left, top);
    label->setText(caption);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& caption)
{
    auto* button = Place(new QPushButton(caption, parent), name, left, top, width, height);
    // Enter presses the button that has the focus; no button is the window's default.
    button->setAutoDefault(true);
    button->setDefault(false);
    return button;
}

std::string ExecutableFolder()
{
    return FileSystemPath(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      m_clock{&crossfade::GetTickCount, nullptr},
      m_executableFolder(ExecutableFolder())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    move(kWindowPosition);
    resize(kClientSize);
    CreateControls();
    AcceptPictureDrops(*this);
    m_animationSaver = std::make_unique<AnimationSaver>(*this);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
    // The window leaves the screen at once; a save still running is cancelled and waited for
    // after, while nothing is shown any more.
    hide();
    m_animationSaver.reset();
}

void TForm1::CreateControls()
{
    // In the order the window creates them; field order is the header's.
    Gauge1 = Place(new TGauge(this), "Gauge1", 480, 120, 137, 25);
    Label1 = MakeLabel(this, "Label1", 480, 40, QString());
    Label2 = MakeLabel(this, "Label2", 480, 96, QString());
    Label3 = MakeLabel(this, "Label3", 480, 152, QStringLiteral("Скорость:"));
    Label4 = MakeLabel(this, "Label4", 488, 368, QStringLiteral("Частота(в кадрах):"));
    Label5 = MakeLabel(this, "Label5", 632, 168, QStringLiteral("min"));
    Label6 = MakeLabel(this, "Label6", 456, 168, QStringLiteral("max"));
    Image1 = Place(new TImage(this), "Image1", 608, 0, 41, 41);
    Image1->SetStretch(true);
    Image1->SetProportional(true);
    Image2 = Place(new TImage(this), "Image2", 608, 56, 41, 41);
    Image2->SetStretch(true);
    Image2->SetProportional(true);
    Image3 = Place(new TImage(this), "Image3", 248, 256, 105, 105);

    Button1 = MakeButton(this, "Button1", 496, 264, 105, 41, QStringLiteral("Исполнить"));
    TrackBar1 = Place(new TTrackBar(this), "TrackBar1", 480, 168, 150, 45);
    TrackBar1->SetMin(0);
    TrackBar1->SetMax(200);
    TrackBar1->SetPosition(0);
    Button2 = MakeButton(this, "Button2", 480, 8, 121, 25, QStringLiteral("Рис1 - Выбрать"));
    Button3 = MakeButton(this, "Button3", 480, 64, 121, 25, QStringLiteral("Рис2 - Выбрать"));
    CheckBox1 = Place(new QCheckBox(QStringLiteral("Эффект"), this), "CheckBox1", 504, 208, 97, 17);
    CheckBox2 = Place(new QCheckBox(QStringLiteral("Сохранение раскадровки"), this), "CheckBox2", 488, 344, 153, 17);
    SpinEdit1 = Place(new TSpinEdit(this), "SpinEdit1", 488, 384, 121, 22);
    SpinEdit1->SetMinValue(1);
    SpinEdit1->SetMaxValue(100);
    SpinEdit1->SetValue(10);
    SpinEdit1->setEnabled(false);
    Button4 = MakeButton(this, "Button4", 344, 368, 75, 25, QStringLiteral("Button4"));
    Button4->setVisible(false);
    TrackBar2 = Place(new TTrackBar(this), "TrackBar2", 240, 392, 150, 45);
    TrackBar2->SetMin(-100);
    TrackBar2->SetMax(100);
    TrackBar2->SetPosition(0);
    TrackBar2->setVisible(false);

    OpenPictureDialog1 = new TOpenPictureDialog(this);
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    // The dialog's preview decodes as the thumbnails do.
    OpenPictureDialog1->SetPreviewLoader(
        [](const QString& path) { return LoadPicture(FileSystemPath(path)).image; });
    XPManifest1 = new TXPManifest(this);
    XPManifest1->setObjectName(QStringLiteral("XPManifest1"));

    // Focus order: the run button first; labels, images and the gauge take no focus.
    QWidget::setTabOrder(Button1, TrackBar1);
    QWidget::setTabOrder(TrackBar1, Button2);
    QWidget::setTabOrder(Button2, Button3);
    QWidget::setTabOrder(Button3, CheckBox1);
    QWidget::setTabOrder(CheckBox1, CheckBox2);
    QWidget::setTabOrder(CheckBox2, SpinEdit1);
    QWidget::setTabOrder(SpinEdit1, Button4);
    QWidget::setTabOrder(Button4, TrackBar2);
    Button1->setFocus(Qt::OtherFocusReason);

    // Every handler goes through Guarded: an error ends the handler and reaches the
    // application's error display, and the program goes on.
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
    connect(CheckBox2, &QCheckBox::clicked, this, Guarded([this] { CheckBox2Click(); }));
    connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
    connect(TrackBar2, &TTrackBar::Changed, this, Guarded([this] { TrackBar2Change(); }));

    // The contrast panel's slider and button start hidden and stay so for anyone who does not
    // ask for them; Ctrl+Shift+C shows or hides them.
    auto* contrastPanel = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    contrastPanel->setObjectName(QStringLiteral("ContrastPanelShortcut"));
    connect(contrastPanel, &QShortcut::activated, this, Guarded([this] { ToggleContrastPanel(); }));
}

void TForm1::ToggleContrastPanel()
{
    const bool show = !TrackBar2->isVisible();
    TrackBar2->setVisible(show);
    Button4->setVisible(show);
}

// The run: preparation, picture 1 drawn, then the frames, all inside this handler; messages are processed
// between frames, so every other handler (this one again included) can run in between.
void TForm1::Button1Click()
{
    if (!PrepareRun(WorkingSlots, PicturePath(Picker::Picture1), PicturePath(Picker::Picture2), CheckBox1->isChecked()))
        return;
    DrawBitmap(*WorkingSlots.Picture1Bitmap);
    RunFrames(WorkingSlots, *this);
}

void TForm1::MyDelay(int milliseconds)
{
    crossfade::MyDelay(*this, milliseconds);
}

void TForm1::Button2Click()
{
    PickPicture(Picker::Picture1);
}

void TForm1::Button3Click()
{
    PickPicture(Picker::Picture2);
}

// The twin pickers: the label shows the chosen path before anything can fail, and the
// thumbnail changes only once the new picture has loaded completely.
void TForm1::PickPicture(Picker picker)
{
    if (!OpenPictureDialog1->Execute(this))
        return;
    ShowChosenPicture(picker);
}

void TForm1::ChoosePicture(Picker picker, const std::string& path)
{
    OpenPictureDialog1->SetFilePath(path);
    ShowChosenPicture(picker);
}

std::string TForm1::PicturePath(Picker picker) const
{
    const QLabel* label = picker == Picker::Picture1 ? Label1 : Label2;
    const std::string& chosen = m_chosenPaths[picker == Picker::Picture1 ? 0 : 1];
    if (!chosen.empty() && label->text() == DisplayedPath(chosen))
        return chosen;
    return FileSystemPath(label->text());
}

void TForm1::ShowChosenPicture(Picker picker)
{
    QLabel* label = picker == Picker::Picture1 ? Label1 : Label2;
    TImage* image = picker == Picker::Picture1 ? Image1 : Image2;
    // The label shows the path as Qt shows a name; the file is opened by its bytes.
    label->setText(OpenPictureDialog1->FileName());
    label->adjustSize();
    m_chosenPaths[picker == Picker::Picture1 ? 0 : 1] = OpenPictureDialog1->FilePath();
    const LoadedPicture picture = LoadPicture(OpenPictureDialog1->FilePath());
    image->SetPicture(picture.image, picture.kind);
}

void TForm1::CheckBox2Click()
{
    SpinEdit1->setEnabled(!SpinEdit1->isEnabled());
}

void TForm1::Contrast(TBitmap& bitmap, int amount)
{
    crossfade::Contrast(bitmap, amount);
}

void TForm1::TrackBar2Change()
{
    if (!BlendBitmap)
        return;  // before the first run there is no frame to adjust
    Picture1Bitmap = BlendBitmap;
    Contrast(*BlendBitmap, TrackBar2->Position());
    Image3->SetBitmap(*BlendBitmap);
}

void TForm1::Button4Click()
{
    if (!BlendBitmap)
        return;
    Picture1Bitmap = BlendBitmap;
    Image3->SetBitmap(*BlendBitmap);
}

void TForm1::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

void TForm1::SetExecutableFolder(std::string folder)
{
    m_executableFolder = std::move(folder);
}

// The stage is what the runs drew, kept as converted for the screen and repainted whenever
// the window is, the controls on top. Pictures are drawn one over another: a smaller one
// covers only its own top-left part of a larger one drawn before it, and what no picture
// covered is the window's background. Only the part inside the client area is kept: what lay
// beyond it could not be seen, and a window made larger later shows the background in its new
// area, as it would have if nothing had been kept. Drawing an empty bitmap draws nothing.
void TForm1::DrawBitmap(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return;
    const Size drawn = DrawnSize(bitmap);
    const QSize visible(drawn.width, drawn.height);
    if (visible.isEmpty())
        return;
    const QSize stageSize = m_stage.size().expandedTo(visible);
    if (m_stage.size() != stageSize) {
        QImage grown(stageSize, QImage::Format_RGB32);
        if (grown.isNull())
            throw PlatformError::Of(ErrorKind::OutOfMemory);
        grown.fill(palette().window().color());
        if (!m_stage.isNull()) {
            QPainter painter(&grown);
            painter.drawImage(0, 0, m_stage);
        }
        m_stage = std::move(grown);
    }
    // The frame's rows are read where they are and converted once, straight into the
    // screen-format stage, which is reused from frame to frame.
    ConvertForScreen(bitmap, m_stage, visible);
    repaint(QRect(QPoint(0, 0), visible));
}

// Only the part inside the client area is read, so a run blends the rest meanwhile.
RunHost::Size TForm1::DrawnSize(const TBitmap& bitmap)
{
    const QSize visible = QSize(bitmap.Width(), bitmap.Height()).boundedTo(size());
    return {visible.width(), visible.height()};
}

// The window paints every pixel itself (WA_OpaquePaintEvent): the background only where
// the stage does not cover it, and the stage in bands. Qt splits a larger image onto its
// worker threads; the wait for them costs more than copying the rows here.
void TForm1::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect stage(QPoint(0, 0), m_stage.size());
    for (const QRect& part : event->region() - stage)
        painter.fillRect(part, palette().window());
    const QRect dirty = event->region().boundingRect() & stage;
    const int bandRows = m_stagePainting == StagePainting::InBands ? kStageBandRows : std::max(dirty.height(), 1);
    for (int top = dirty.top(); top <= dirty.bottom(); top += bandRows) {
        const int rows = std::min(bandRows, dirty.bottom() + 1 - top);
        const QRect band(dirty.left(), top, dirty.width(), rows);
        painter.drawImage(band.topLeft(), m_stage, band);
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing asks the application to end: the window stays until the request is taken
    // from the queue and any running handler has returned.
    event->ignore();
    Application().RequestQuit();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    m_animationSaver->ContextMenu(*event);
}

void TForm1::SetTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

void TForm1::SetProgress(int percent)
{
    Gauge1->SetProgress(percent);
}

void TForm1::ProcessMessages()
{
    Application().ProcessMessages();
}

void TForm1::WaitForMessages(std::uint32_t milliseconds)
{
    if (m_clock.idleWait) {
        m_clock.idleWait(milliseconds);
        return;
    }
    // Sleeps in the event dispatcher until an event arrives or the timer fires; whatever
    // arrives is dispatched here and the pause goes on checking the tick counter.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.start(static_cast<int>(milliseconds));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool TForm1::Terminated()
{
    return Application().Terminated();
}

std::uint32_t TForm1::TickCount()
{
    return m_clock.tickCount();
}

int TForm1::Pace()
{
    return TrackBar1->Position();
}

bool TForm1::ExportEnabled()
{
    return CheckBox2->isChecked();
}

int TForm1::ExportInterval()
{
    return SpinEdit1->Value();
}

std::string TForm1::ExportFolder()
{
    return m_executableFolder + "/source";
}

}  // namespace crossfade
