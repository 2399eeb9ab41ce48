#pragma once

#include "run_host.h"
#include "working_bitmaps.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace crossfade {

class AnimationSaver;
class TGauge;
class TImage;
class TOpenPictureDialog;
class TSpinEdit;
class TTrackBar;
class TXPManifest;

// The main window: the control panel on the right, the stage (where the run draws its
// frames, top-left corner at (0, 0)) everywhere else. It is the run's host.
class TForm1 : public QWidget, public RunHost {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, in declaration order; each one's object name is its field name.
    QPushButton* Button1;
    TTrackBar* TrackBar1;
    TGauge* Gauge1;
    TOpenPictureDialog* OpenPictureDialog1;
    QPushButton* Button2;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button3;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    TSpinEdit* SpinEdit1;
    QLabel* Label3;
    QLabel* Label4;
    TXPManifest* XPManifest1;
    QLabel* Label5;
    QLabel* Label6;
    TImage* Image1;
    TImage* Image2;
    QPushButton* Button4;
    TImage* Image3;
    TTrackBar* TrackBar2;

    // The handlers, in declaration order.
    void Button1Click();
    void MyDelay(int milliseconds);
    void Button2Click();
    void Button3Click();
    void CheckBox2Click();
    void Contrast(TBitmap& bitmap, int amount);
    void TrackBar2Change();
    void Button4Click();

    // What the stage shows now: the pictures drawn, one over another, as converted for the
    // screen; where none of them reached, the window's background colour.
    const QImage& Stage() const noexcept { return m_stage; }

    // Tests replace the clock the pause waits by (and its idle wait), and the folder that
    // stands for the executable's.
    struct Clock {
        std::function<std::uint32_t()> tickCount;
        std::function<void(std::uint32_t milliseconds)> idleWait;
    };
    void SetClock(Clock clock);
    void SetExecutableFolder(std::string folder);
    // A picker without its dialog, for the command line and dropped files: chooses the
    // picture as the picker does when the dialog confirms the file at `path`, the bytes the
    // file system names it by (the dialog remembers the file, the label shows its path as Qt
    // shows one, then the thumbnail loads or the error is thrown).
    enum class Picker { Picture1, Picture2 };
    void ChoosePicture(Picker picker, const std::string& path);
    // The picture file a run and a save read: the bytes of the file the picker chose while its
    // label still shows it, else the path the label shows (a label set by other means).
    std::string PicturePath(Picker picker) const;
    // Benchmark switch: the stage painted in bands (the program's way) or with one drawImage,
    // so that the window benchmark can show what the bands buy (docs/speed.md).
    enum class StagePainting { InBands, Whole };
    void SetStagePainting(StagePainting painting) noexcept { m_stagePainting = painting; }

    // RunHost.
    void DrawBitmap(const TBitmap& bitmap) override;
    Size DrawnSize(const TBitmap& bitmap) override;
    void SetTitle(const std::string& title) override;
    void SetProgress(int percent) override;
    void ProcessMessages() override;
    void WaitForMessages(std::uint32_t milliseconds) override;
    bool Terminated() override;
    std::uint32_t TickCount() override;
    int Pace() override;
    bool ExportEnabled() override;
    int ExportInterval() override;
    std::string ExportFolder() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;  // animation_save.h

private:
    void CreateControls();
    void ToggleContrastPanel();
    void PickPicture(Picker picker);
    void ShowChosenPicture(Picker picker);

    QImage m_stage;
    StagePainting m_stagePainting = StagePainting::InBands;
    Clock m_clock;
    std::string m_executableFolder;
    std::string m_chosenPaths[2];  // by picker: the bytes of the file each one chose last
    std::unique_ptr<AnimationSaver> m_animationSaver;  // before the controls are deleted
};

// The program's one window.
extern TForm1* Form1;

// The working-bitmap slots, filled by each run and kept until the next one.
extern WorkingBitmaps WorkingSlots;
extern BitmapHandle& BlendBitmap;
extern BitmapHandle& Picture1Bitmap;
extern BitmapHandle& Picture2Bitmap;

}  // namespace crossfade
