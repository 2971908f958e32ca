// The main window's creation, activation and destruction: the character cell, the panel
// bitmaps, the tables, the built-in signal and the optional command line.
#include "main/MainForm.h"

#include "audio/SoundFile.h"
#include "audio/WAVUnit.h"
#include "main/CharacterCell.h"
#include "main/ColourTables.h"
#include "main/SignalStore.h"
#include "main/Spectrogram.h"
#include "main/Transform.h"
#include "platform/Application.h"
#include "shell/RunTime.h"
#include "shell/SerialUnit.h"
#include "synth/PieceWorker.h"


int32_t MouseX = 0;
int32_t MouseY = 0;
bool InSpectrogram = false;
bool DragActive = false;
int32_t DragStartColumn = 0;
bool CommandLineFailed = false;

TMainForm* MainForm = nullptr;

namespace {

constexpr int32_t InitialClientWidth = 235;
constexpr int32_t InitialClientHeight = 172;
constexpr int32_t DefaultZoomLevel = 3;
constexpr int32_t DefaultSampleRate = 22050;
const std::string ProgramCaption = "Spectrum Display";

}  // namespace

TMainForm::TMainForm(int argc, char** argv) : m_argc(argc), m_argv(argv)
{
    SetCaption(ProgramCaption);
    SetColor(clBtnFace);
    SetClientSize(InitialClientWidth, InitialClientHeight);
    // Room for the longest status text, so that mouse moves never grow it.
    StatusText.reserve(64);
    MainForm = this;
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::FormCreate()
{
    Canvas& canvas = GetCanvas();
    MeasureCharacterCell(canvas);

    CreatePanelBitmap(WavePanel);
    CreatePanelBitmap(TimeEnergyPanel);
    CreatePanelBitmap(FreqEnergyPanel);
    CreatePanelBitmap(RowHistoryPanel);
    CreatePanelBitmap(SpectrumPanel);
    CreatePanelBitmap(SpectrogramPanel);

    BuildTransformTables();
    BuildHeatTables();
    BuildGreyTable();
    // While the worker still sings the piece, the window and the panels take the starting
    // zoom's sizes and the window its surface: their memory and the display's round trips
    // are paid meanwhile, and the layout and the first present find them ready, as the
    // first build finds its threads. The surface comes after the display's answers to the
    // sizes, which would have SDL make it again. A command line of two arguments may fail,
    // and then the window stays as it was made.
    const bool placedEarly = m_argc != 3;
    if (placedEarly)
        PlaceWindow(DefaultZoomLevel);
    PrepareSpectrogramBuild();
    if (placedEarly) {
        Application::Instance().TakeWindowAnswers(*this);
        PrepareSurface();
    }
    LoadDefaultSignal();

    HexDisplay = false;
    InSpectrogram = false;
    DragActive = false;
    // A window created again in the same process starts from a clean command line too.
    CommandLineFailed = false;
    PortName.clear();
    PortSpeed = 0;

    if (m_argc == 3) {
        ParseCommandLine();
        return;
    }
    // One argument names a sound file to show instead of the piece; when it cannot be read
    // the box says why and the piece stays.
    if (m_argc == 2 && OpenSoundFile(m_argv[1])) {
        DrawNow();
        return;
    }
    LayoutWindow();
}

// The caption takes the serial-port settings; two arguments that are not both integers
// end the program at its first activation, without a layout.
void TMainForm::ParseCommandLine()
{
    CommandLineFailed = true;
    try {
        const int32_t port = StrToInt(m_argv[1]);
        PortName = "COM" + IntToStr(port);
        PortSpeed = static_cast<uint32_t>(StrToInt(m_argv[2]));
    } catch (const EConvertError&) {
        SerialFailure("Invalid number specified in command line.");
    }
    CommandLineFailed = false;
    UpdateCaption();
    LayoutWindow();
}

void TMainForm::LoadDefaultSignal()
{
    // The program file starts the piece on a worker before the platform.
    if (!JoinPieceWorker())
        BuildStartingPiece();
    ZoomLevel = DefaultZoomLevel;
    SampleFormat.SampleRate = DefaultSampleRate;
    SampleFormat.SampleCount = BufferLength;
    // The whole signal, so that playing or saving works before anything is selected.
    BuildSelectionImage(2, 0, SpectrogramColumns - 1);
}

void TMainForm::FormActivate()
{
    if (CommandLineFailed)
        Close();
}

void TMainForm::FormDestroy()
{
    for (PanelBitmap* panel : Panels())
        panel->Bitmap.SetSize(0, 0);
}

void TMainForm::HandleMessage(TMessage& message)
{
    if (message.Msg == MM_WIM_DATA)
        MMWIMData(message);
}

void TMainForm::MMWIMData(TMessage& message)
{
    (void)message;
    // A message that outlived its recording (ended by the watchdog) carries nothing.
    if (!RecordingInProgress())
        return;
    FinishRecording();
    WaveMessage("Done!");
    ShowNewSignal();
}

int32_t TMainForm::SampleAt(int32_t position) const
{
    return ::SampleAt(position);
}

void TMainForm::CopySignalToPlayback()
{
    ::CopySignalToPlayback();
}

void TMainForm::ShowNewSignal()
{
    CopySignalToPlayback();
    ScheduleLayout();
}

void TMainForm::UpdateCaption()
{
    std::string caption = ProgramCaption;
    if (m_soundFile != nullptr)
        caption += " - " + m_soundFile->Name();
    if (!PortName.empty())
        caption += "    " + PortName + "-" + IntToStr(PortSpeed);
    SetCaption(caption);
}
