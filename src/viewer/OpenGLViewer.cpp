/*
 * Draws up to MaxViewportCount decoded video frames as textured quads in an OpenGL 3.3 core
 * widget, then paints the annotations overlay, the viewer overlay and the time-control bars on top
 * with QPainter. SetVideoFrame stores a frame in its OpenGLViewportOutput and uploads its planes
 * into per-plane textures when a context exists; otherwise initializeGL uploads it later. Layout
 * changes and new frame shapes set mGeometryDirty, and paintGL rebuilds the shared vertex buffer
 * before it draws. ReleaseGL forgets every GL name when the context goes, while the frames stay
 * for the next context.
 */
#include "viewer/OpenGLViewer.h"

#include "app/Logger.h"
#include "app/Settings.h"
#include "media/frames/VideoFrame.h"
#include "viewer/AnnotationsOverlay.h"
#include "viewer/OpenGLViewportOutput.h"
#include "viewer/ViewerOverlay.h"
#include "window/TimeControlBaseWidget.h"

#include <QFile>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPainter>

#include <algorithm>
#include <utility>

// Compiled-in resources of a static library are registered by hand.
static void InitShaderResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this free function sits
    // outside the anonymous one.
    Q_INIT_RESOURCE(shaders);
}

namespace
{

// The position comes first and the texture coordinate follows, matching attributes 0 and 1 as set
// up in initializeGL.
constexpr int FLOATS_PER_VERTEX = 5; // x, y, z, u, v
// The stride of one vertex: 5 floats of 4 bytes, 20 bytes.
constexpr int VERTEX_BYTES = FLOATS_PER_VERTEX * sizeof(float);
// Each quad is 4 vertices drawn as two triangles, which takes 6 indices.
constexpr int VERTICES_PER_QUAD = 4;
constexpr int INDICES_PER_QUAD = 6;

// Matched by position to the uniform indices used as mUniforms subscripts, so this order must
// follow those indices.
char const* const UNIFORM_NAMES[] = {"panZoomOffset", "zoomFactor", "texSampler0", "texSampler1",
                                     "texSampler2",   "solidColor", "solidColorRGB", "linear",
                                     "yuv",           "rec709",     "alpha"};

// Returns an empty string when the resource cannot be opened; BuildProgram treats an empty source
// as failure.
QString ReadShaderSource(QString const& path, char const* failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        Logger::GetInstance()->Error(failure);
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// How a single plane of a picture is stored in a texture, and how many bytes one of its pixels
// takes.
struct TextureLayout
{
    GLenum internalFormat;
    GLenum format;
    int bytesPerPixel;
};

// RGBA gives 4 bytes per pixel; each YUV420P plane is a single 8-bit red channel; RGB24 and any
// value outside the switch fall through to RGB8 with 3 bytes.
TextureLayout LayoutOf(VideoFramePixelFormat pixelFormat)
{
    switch (pixelFormat)
    {
    case VideoFramePixelFormat::RGBA:
        return {GL_RGBA8, GL_RGBA, 4};
    case VideoFramePixelFormat::YUV420P:
        return {GL_R8, GL_RED, 1};
    case VideoFramePixelFormat::RGB24:
        break;
    }
    return {GL_RGB8, GL_RGB, 3};
}

} // namespace

OpenGLViewer::OpenGLViewer(ViewerOverlay* viewerOverlay, AnnotationsOverlay* annotationsOverlay,
                           TimeControlBaseWidget* globalTimeControl, TimeControlBaseWidget* rangeTimeControl,
                           QWidget* parent)
    : QOpenGLWidget(parent)
    , mViewerOverlay(viewerOverlay)
    , mAnnotationsOverlay(annotationsOverlay)
    , mGlobalTimeControl(globalTimeControl)
    , mRangeTimeControl(rangeTimeControl)
{
    InitShaderResources();
    // QOpenGLWidget reads its format only before it is first shown, so it is set here in the
    // constructor.
    setFormat(SurfaceFormat());
    // A picture is on screen once the window that holds it has been swapped.
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (mPictureDrawn)
        {
            emit PicturePainted();
        }
    });
    // The outputs exist from the start so that a frame handed over before the
    // first show is kept and uploaded once the context exists.
    for (int i = 0; i < MaxViewportCount(); ++i)
    {
        mOutputs.append(new OpenGLViewportOutput());
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Mouse events reach the widget beneath; the time-control bars get theirs through the
    // forwarding methods at the end.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ConnectOverlays();
}

QSurfaceFormat OpenGLViewer::SurfaceFormat()
{
    QSurfaceFormat format = WindowSurfaceFormat();
    // Asks for multisampling; the driver may grant fewer samples.
    format.setSamples(10);
    return format;
}

QSurfaceFormat OpenGLViewer::WindowSurfaceFormat()
{
    QSurfaceFormat format;
    // 3.3 core, the same minimum that initializeGL checks on the context it gets.
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    // An interval of 1 waits for vertical blank on each swap; 0 swaps at once.
    format.setSwapInterval(Settings::vSyncEnabled ? 1 : 0);
    // Defaults or an override of 2 give double buffering; an override of 1 gives single buffering,
    // and any other value, such as 3, gives triple.
    if (Settings::useSurfaceDefaults || Settings::surfaceBufferCountOverride == 2)
    {
        format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    }
    else
    {
        format.setSwapBehavior(Settings::surfaceBufferCountOverride == 1 ? QSurfaceFormat::SingleBuffer
                                                                         : QSurfaceFormat::TripleBuffer);
    }
    // No depth buffer is needed for flat quads; the 8 stencil bits are what the wipe mask draws
    // into.
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(8);
    return format;
}

OpenGLViewer::~OpenGLViewer()
{
    if (context())
    {
        // Disconnected first, so the context's aboutToBeDestroyed, emitted while the widget goes
        // away, does not call back into this viewer.
        disconnect(context(), nullptr, this, nullptr);
    }
    // Deleting the textures and buffers needs this context current.
    makeCurrent();
    ReleaseGL();
    doneCurrent();
}

OpenGLViewportOutput* OpenGLViewer::Output(int index) const
{
    // The constructor appends only OpenGLViewportOutput objects to mOutputs, which the downcast
    // relies on.
    return static_cast<OpenGLViewportOutput*>(ViewportOutputByIndex(index));
}

bool OpenGLViewer::IsInitialized() const
{
    return mInitialized;
}

// ---- OpenGL set-up -------------------------------------------------------

void OpenGLViewer::initializeGL()
{
    Logger* logger = Logger::GetInstance();
    QOpenGLContext* current = context();
    // QOpenGLWidget makes its context current before calling this; if that fails, mInitialized
    // stays false and paintGL draws nothing.
    if (!current || !current->isValid() || QOpenGLContext::currentContext() != current)
    {
        logger->Error("Failed to get a valid OpenGL context");
        return;
    }
    // initializeGL runs again for every new context; UniqueConnection keeps a second run on the
    // same context from connecting twice.
    connect(current, &QOpenGLContext::aboutToBeDestroyed, this, &OpenGLViewer::OnContextAboutToBeDestroyed,
            Qt::UniqueConnection);

    QOpenGLFunctions* basic = current->functions();
    // Read through the basic functions, as the 3.3 entry points are not resolved yet.
    QString const renderer = QString::fromLatin1(reinterpret_cast<char const*>(basic->glGetString(GL_RENDERER)));
    Settings::rendererInfo = QStringLiteral("OpenGL Renderer: %1\n").arg(renderer);
    logger->Output(QStringLiteral("%1\n\n").arg(renderer));

    QSurfaceFormat const format = current->format();
    // For example 4.1 and 3.3 pass, 3.2 and 2.1 fail.
    bool const versionOk = format.majorVersion() > 3 || (format.majorVersion() == 3 && format.minorVersion() >= 3);
    if (!versionOk || !initializeOpenGLFunctions())
    {
        logger->Error(QStringLiteral("OpenGL verison is too old (%1.%2). Minimum required version is 3.3.")
                          .arg(format.majorVersion())
                          .arg(format.minorVersion()));
        return;
    }
    // From here on ReleaseGL may call the delete functions.
    mFunctionsReady = true;

    if (!BuildProgram())
    {
        // Drops the half-built state; mInitialized stays false, so nothing is drawn with this
        // context.
        ReleaseGL();
        return;
    }

    // The vertex array records the element buffer binding and both attribute layouts, so paintGL
    // only has to bind it.
    glGenVertexArrays(1, &mVertexArray);
    glBindVertexArray(mVertexArray);
    glGenBuffers(1, &mVertexBuffer);
    glGenBuffers(1, &mIndexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, VERTEX_BYTES, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    // The texture coordinate starts 12 bytes into each vertex, after the three position floats.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, VERTEX_BYTES, reinterpret_cast<void*>(3 * sizeof(float)));
    for (int i = 0; i < UniformCount; ++i)
    {
        // A name the linked program lacks gives -1, and GL ignores uniform writes to location -1.
        mUniforms[i] = mProgram->uniformLocation(UNIFORM_NAMES[i]);
    }
    // Called while the vertex array is bound, so the index buffer it fills stays recorded in that
    // array.
    CreateViewports();
    // The vertex array is unbound before anything else, so the element buffer binding it holds is
    // not lost.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // A 1 x 1 texture bound while a solid colour is drawn.
    static uchar const green[4] = {0, 255, 0, 255};
    glGenTextures(1, &mSolidColorTexture);
    glBindTexture(GL_TEXTURE_2D, mSolidColorTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A single level makes the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glBindTexture(GL_TEXTURE_2D, 0);

    mInitialized = true;
    // Frames handed over before the context existed (or before it was made
    // anew) are uploaded now.
    for (int i = 0; i < mOutputs.size(); ++i)
    {
        OpenGLViewportOutput* output = Output(i);
        // Frames stay in the outputs across a lost context, so they are uploaded again into the
        // new one.
        if (output->frame)
        {
            UploadFrame(output);
        }
    }
    // The new vertex buffer is still empty; the next paintGL fills it.
    mGeometryDirty = true;
}

bool OpenGLViewer::BuildProgram()
{
    Logger* logger = Logger::GetInstance();
    QString const vertexSource = ReadShaderSource(QStringLiteral(":/shaders/vertex.glsl"), "Failed to load vertex shader");
    QString const fragmentSource =
        ReadShaderSource(QStringLiteral(":/shaders/fragment.glsl"), "Failed to load fragment shader");

    // Replaces any program left from an earlier context.
    mProgram = std::make_unique<QOpenGLShaderProgram>();
    bool ok = true;
    if (!mProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource))
    {
        logger->Error(QStringLiteral("Failed to compile vertex shader: %1").arg(mProgram->log().trimmed()));
        ok = false;
    }
    // Tried even when the vertex stage failed, so both compile logs are written.
    if (!mProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource))
    {
        logger->Error(QStringLiteral("Failed to compile fragment shader: %1").arg(mProgram->log().trimmed()));
        ok = false;
    }
    // Linking is tried only when both stages compiled.
    if (ok && !mProgram->link())
    {
        logger->Error(QStringLiteral("Failed to link shader program: %1").arg(mProgram->log().trimmed()));
        ok = false;
    }
    // Some drivers accept an empty stage; a missing source never makes a viewer.
    if (vertexSource.isEmpty() || fragmentSource.isEmpty())
    {
        ok = false;
    }
    if (!ok)
    {
        // A failed build leaves no program; paintGL binds one only after initialization succeeded.
        mProgram.reset();
    }
    return ok;
}

void OpenGLViewer::CreateViewports()
{
    // Vertices of a quad are stored top-left, top-right, bottom-right, bottom-left, so corners
    // 0,1,3 and 1,2,3 make its two triangles; quad 1 gets 4,5,7,5,6,7.
    mIndexData.clear();
    for (int quad = 0; quad < MaxViewportCount(); ++quad)
    {
        quint32 const base = static_cast<quint32>(quad * VERTICES_PER_QUAD);
        for (quint32 corner : {0u, 1u, 3u, 1u, 2u, 3u})
        {
            mIndexData.append(base + corner);
        }
    }
    // Room for every viewport and the wipe quad.
    glBufferData(GL_ARRAY_BUFFER, (MaxViewportCount() + 1) * VERTICES_PER_QUAD * VERTEX_BYTES, nullptr,
                 GL_DYNAMIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, mIndexData.size() * sizeof(quint32), mIndexData.constData(),
                 GL_STATIC_DRAW);
    mGeometryDirty = true;
}

void OpenGLViewer::OnContextAboutToBeDestroyed()
{
    // The widget moved to another window: its context goes, the frames stay
    // and are uploaded again into the next one.
    makeCurrent();
    ReleaseGL();
    doneCurrent();
}

void OpenGLViewer::ReleaseGL()
{
    // Cleared first, so paintGL and SetVideoFrame stop using GL names from here on.
    mInitialized = false;
    // Without functions or with another context current no GL call can be made; the names are only
    // forgotten, and they die with their context.
    if (!mFunctionsReady || !context() || QOpenGLContext::currentContext() != context())
    {
        // Without the context the names die with it.
        for (ViewportOutput* base : std::as_const(mOutputs))
        {
            auto* output = static_cast<OpenGLViewportOutput*>(base);
            std::fill(std::begin(output->textures), std::end(output->textures), 0u);
            std::fill(std::begin(output->textureFormats), std::end(output->textureFormats), -1);
        }
        mVertexArray = mVertexBuffer = mIndexBuffer = mSolidColorTexture = 0;
        mProgram.reset();
        return;
    }
    for (ViewportOutput* base : std::as_const(mOutputs))
    {
        auto* output = static_cast<OpenGLViewportOutput*>(base);
        // Each output has three texture slots, one per plane.
        for (int i = 0; i < 3; ++i)
        {
            if (output->textures[i])
            {
                glDeleteTextures(1, &output->textures[i]);
                output->textures[i] = 0;
            }
            // The cleared size and format make the next UpdateTexture allocate storage anew.
            output->textureSizes[i] = QSize();
            output->textureFormats[i] = -1;
        }
    }
    if (mSolidColorTexture)
    {
        glDeleteTextures(1, &mSolidColorTexture);
    }
    if (mVertexBuffer)
    {
        glDeleteBuffers(1, &mVertexBuffer);
    }
    if (mIndexBuffer)
    {
        glDeleteBuffers(1, &mIndexBuffer);
    }
    if (mVertexArray)
    {
        glDeleteVertexArrays(1, &mVertexArray);
    }
    // Zero marks each name as absent, which the checks above and in initializeGL rely on.
    mVertexArray = mVertexBuffer = mIndexBuffer = mSolidColorTexture = 0;
    mProgram.reset();
}

// ---- Frames ---------------------------------------------------------------

void OpenGLViewer::SetVideoFrame(int index, std::shared_ptr<VideoFrame> frame)
{
    // Frames never change once decoded: the one already uploaded is not sent again.
    OpenGLViewportOutput const* shown = Output(index);
    // The same shared frame that already has its first texture is only repainted, not uploaded
    // again.
    if (shown && frame && shown->frame == frame && shown->textures[0])
    {
        update();
        return;
    }
    // When TakeFrame refuses the frame, nothing changes and no repaint is asked for.
    if (!TakeFrame(index, frame))
    {
        return;
    }
    OpenGLViewportOutput* output = Output(index);
    ApplyFrameProperties(output);
    // Without a context the frame waits in its output and initializeGL uploads it.
    if (output->frame && mInitialized)
    {
        // SetVideoFrame runs outside paintGL, so the context has to be made current for the
        // upload.
        makeCurrent();
        UploadFrame(output);
        doneCurrent();
    }
    update();
}

void OpenGLViewer::ApplyFrameProperties(OpenGLViewportOutput* output)
{
    // The quads are fitted again only when what fits them changes: the next
    // frame of the same stream keeps them (and reports no new display size).
    QSize size(-1, -1);
    int rotation = 0;
    float displayAspectRatio = 0.0f;
    if (output->frame)
    {
        size = output->picture.planeSizes[0];
        rotation = output->picture.rotation;
        displayAspectRatio = output->picture.displayAspectRatio;
    }
    if (output->imageSize != size || output->rotation != rotation ||
        output->displayAspectRatio != displayAspectRatio)
    {
        output->imageSize = size;
        output->rotation = rotation;
        output->displayAspectRatio = displayAspectRatio;
        mGeometryDirty = true;
    }
}

void OpenGLViewer::UploadFrame(OpenGLViewportOutput* output)
{
    // One texture per plane, from plane 0 up to the picture's planeCount.
    for (int plane = 0; plane < output->picture.planeCount; ++plane)
    {
        UpdateTexture(output, plane);
    }
    // Unbinds the last plane's texture so later GL calls do not change it.
    glBindTexture(GL_TEXTURE_2D, 0);
}

void OpenGLViewer::UpdateTexture(OpenGLViewportOutput* output, int plane)
{
    FramePicture const& picture = output->picture;
    TextureLayout const layout = LayoutOf(picture.pixelFormat);
    QSize const size = picture.planeSizes[plane];
    int const pixelFormat = static_cast<int>(picture.pixelFormat);
    GLuint& texture = output->textures[plane];

    // A change of size or pixel format, for example 1920 x 1080 to 1280 x 720, deletes the texture
    // so it is allocated anew at the new size.
    if (texture && (output->textureSizes[plane] != size || output->textureFormats[plane] != pixelFormat))
    {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
    if (!texture)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Null data only allocates storage; glTexSubImage2D below fills it.
        glTexImage2D(GL_TEXTURE_2D, 0, layout.internalFormat, size.width(), size.height(), 0, layout.format,
                     GL_UNSIGNED_BYTE, nullptr);
        output->textureSizes[plane] = size;
        output->textureFormats[plane] = pixelFormat;
    }
    else
    {
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    // The texture holds the picture's own columns: rows are read at the
    // plane's bytes per line, so padding never reaches the GPU and every
    // plane lines up with the others whatever its own padding.
    int const bytesPerLine = picture.bytesPerLine[plane];
    uchar const* bits = picture.planeBits[plane];
    // Alignment 1 lets rows of any width be read, e.g. an R8 plane 719 pixels wide, which the
    // default of 4 would take as padded.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (bytesPerLine % layout.bytesPerPixel == 0)
    {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, bytesPerLine / layout.bytesPerPixel);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), layout.format, GL_UNSIGNED_BYTE, bits);
    }
    else
    {
        // A stride that is no whole number of pixels: repack the rows.
        int const rowBytes = size.width() * layout.bytesPerPixel;
        // Tightly packed: width times bytes per pixel for each row, times the height.
        QByteArray packed(static_cast<qsizetype>(rowBytes) * size.height(), Qt::Uninitialized);
        for (int row = 0; row < size.height(); ++row)
        {
            std::copy_n(bits + static_cast<qsizetype>(row) * bytesPerLine, rowBytes,
                        reinterpret_cast<uchar*>(packed.data()) + static_cast<qsizetype>(row) * rowBytes);
        }
        // A row length of 0 makes GL take each row as exactly the upload width.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), layout.format, GL_UNSIGNED_BYTE,
                        packed.constData());
    }
    // Restores the GL defaults so later uploads, including QPainter's, read rows as usual.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// ---- ViewerBase -------------------------------------------------------------

void OpenGLViewer::DoUpdate()
{
    update();
}

QImage OpenGLViewer::CaptureImage()
{
    // The grabbed image is in device pixels, so the band offsets below are scaled by the pixel
    // ratio.
    QImage image = grabFramebuffer();
    int const bands = TimeControlHeight();
    // No bars shown: the whole image is the picture.
    if (bands == 0)
    {
        return image;
    }
    double const ratio = DevicePixelRatio();
    // For example a 600 high widget, 40 of bars with 20 on top, at ratio 2: the crop starts at y
    // 40 and is 1120 high.
    int const top = static_cast<int>(TimeControlOffset() * ratio);
    int const height = static_cast<int>((this->height() - bands) * ratio);
    return image.copy(0, top, image.width(), height);
}

QImage OpenGLViewer::CaptureFullImage()
{
    return grabFramebuffer();
}

double OpenGLViewer::DevicePixelRatio() const
{
    return devicePixelRatioF();
}

void OpenGLViewer::SetViewerSize(QSize const& size)
{
    setFixedSize(size);
}

QSize OpenGLViewer::ViewerSize() const
{
    // The area left for pictures once the shown bars are taken off.
    return QSize(width(), height() - TimeControlHeight());
}

void OpenGLViewer::SetViewerPosition(QPoint const&)
{
    // The OpenGL viewer always fills the viewer widget; pan and zoom are its own.
}

QPoint OpenGLViewer::ViewerPosition() const
{
    return pos();
}

void OpenGLViewer::UpdateViewerLayout()
{
    // Geometry and GL origins are computed only when a context exists; initializeGL marks the
    // geometry dirty once it does.
    if (mInitialized)
    {
        UpdateViewportGeometry(width(), height() - TimeControlHeight(), TimeControlOffset());
        mGlViewportOrigins.clear();
        for (ViewportOutput const* output : std::as_const(mOutputs))
        {
            // Qt counts y downwards and GL upwards: with height 600 and a rect ending at row 299,
            // the GL origin y is 300.
            mGlViewportOrigins.append(QPoint(output->rect.left(), height() - 1 - output->rect.bottom()));
        }
        UpdateTimeControlGeometry();
        UpdateOverlayGeometry();
        emit PanZoomUpdateRequested();
        mGeometryDirty = true;
        update();
    }
    // Emitted whether or not a context exists.
    emit ViewerLayoutChanged();
}

void OpenGLViewer::UpdateOrientation()
{
    UpdateViewerLayout();
}

bool OpenGLViewer::CanPaintAnnotations() const
{
    // Unzoomed pictures always take annotations; zoomed ones only in the Single or AOverB layouts.
    if (mZoomFactor == 1.0f)
    {
        return true;
    }
    ViewerLayoutType const layout = ViewerLayout();
    return layout == ViewerLayoutType::Single || layout == ViewerLayoutType::AOverB;
}

void OpenGLViewer::SetWipeMask(QPolygonF const& mask)
{
    mWipeMask = mask;
    // The wipe quad's vertices change with the mask, so the vertex buffer is rebuilt.
    mGeometryDirty = true;
    update();
}

void OpenGLViewer::SetPanAndZoom(QPointF const& pan, float zoom)
{
    mZoomFactor = zoom;
    // The offset is scaled by zoom - 1: at zoom 1 it is zero whatever the pan; at zoom 2 a pan of
    // (0.1, 0) gives (0.1, 0). Only uniforms change, so the geometry stays.
    mPanZoomOffset = pan * (zoom - 1.0f);
    update();
}

void OpenGLViewer::SetAnnotationsOverlayVisible(bool visible)
{
    mAnnotationsOverlayVisible = visible;
    update();
}

bool OpenGLViewer::WipeMaskEnabled() const
{
    // The wipe quad is built from the mask's first four points, so fewer disable the wipe.
    return mWipeMask.size() >= 4;
}

// ---- Geometry ----------------------------------------------------------------

void OpenGLViewer::resizeGL(int, int)
{
    UpdateViewerLayout();
}

std::array<QPointF, 4> OpenGLViewer::CalculateUVs(float uMax, int relativeRotation, int streamRotation,
                                                  bool horizontalFlip, bool verticalFlip)
{
    enum Corner
    {
        TopLeft = 0,
        TopRight = 1,
        BottomRight = 2,
        BottomLeft = 3
    };
    // Row 0 of an uploaded picture has v = 0, and the top corners get v = 0, so the picture shows
    // upright although GL's y axis points up.
    std::array<QPointF, 4> uv = {QPointF(0.0, 0.0), QPointF(uMax, 0.0), QPointF(uMax, 1.0), QPointF(0.0, 1.0)};
    // A quarter turn clockwise: each corner shows what the corner before it
    // (in the order above) showed.
    auto const turn = [&uv] {
        std::array<QPointF, 4> const old = uv;
        for (int corner = 0; corner < 4; ++corner)
        {
            // After one turn top-left shows (0, 1), top-right (0, 0), bottom-right (uMax, 0) and
            // bottom-left (uMax, 1).
            uv[corner] = old[(corner + 3) % 4];
        }
    };
    // Any rotation other than 90, 180 or 270, for example 45 or -90, gives no turn.
    int const turns = relativeRotation == 90 ? 1 : relativeRotation == 180 ? 2 : relativeRotation == 270 ? 3 : 0;
    for (int i = 0; i < turns; ++i)
    {
        turn();
    }

    // After a quarter turn the u and v axes lie along the quad's other sides, so each flip swaps
    // diagonal pairs instead of neighbours.
    bool const quarter = relativeRotation == 90 || relativeRotation == 270;
    // The flips act on the picture as the stream stores it: on a stream
    // turned by a quarter they exchange roles.
    if (streamRotation == 90 || streamRotation == 270)
    {
        std::swap(horizontalFlip, verticalFlip);
    }
    auto const swapU = [&uv](int a, int b) {
        qreal const u = uv[a].x();
        uv[a].setX(uv[b].x());
        uv[b].setX(u);
    };
    auto const swapV = [&uv](int a, int b) {
        qreal const v = uv[a].y();
        uv[a].setY(uv[b].y());
        uv[b].setY(v);
    };
    if (horizontalFlip)
    {
        if (quarter)
        {
            swapU(TopLeft, BottomRight);
            swapU(TopRight, BottomLeft);
        }
        else
        {
            swapU(TopLeft, TopRight);
            swapU(BottomRight, BottomLeft);
        }
    }
    if (verticalFlip)
    {
        if (quarter)
        {
            swapV(TopLeft, TopRight);
            swapV(BottomRight, BottomLeft);
        }
        else
        {
            swapV(TopLeft, BottomLeft);
            swapV(TopRight, BottomRight);
        }
    }
    return uv;
}

void OpenGLViewer::UpdateViewportVertexAttributes()
{
    // At least 1, so the conversion to clip space never divides by zero.
    float const widgetWidth = static_cast<float>(std::max(width(), 1));
    float const widgetHeight = static_cast<float>(std::max(height(), 1));
    int const cellWidth = width() / mColumns;
    int const cellHeight = (height() - TimeControlHeight()) / mRows;
    // Only viewports that have an output get a quad.
    int const count = std::min<int>(ViewportCount(), mOutputs.size());

    mVertexData.clear();
    auto const append = [this, widgetWidth, widgetHeight](float x, float y, QPointF const& uv) {
        // Widget pixels to clip space: with width 800, x 200 becomes -0.5; z is always 0.
        mVertexData << x / widgetWidth * 2.0f - 1.0f << y / widgetHeight * 2.0f - 1.0f << 0.0f
                    << static_cast<float>(uv.x()) << static_cast<float>(uv.y());
    };
    for (int i = 0; i < count; ++i)
    {
        OpenGLViewportOutput const* output = Output(i);
        QPoint const origin = mGlViewportOrigins.value(i);
        float x = static_cast<float>(origin.x());
        float y = static_cast<float>(origin.y());
        float quadWidth = static_cast<float>(cellWidth);
        float quadHeight = static_cast<float>(cellHeight);
        int relativeRotation = 0;
        // Without a frame, or with an empty cell, the quad fills the whole cell.
        if (output->frame && cellWidth > 0 && cellHeight > 0)
        {
            relativeRotation = RelativeRotation(mRotation, output->rotation);
            float aspect = output->picture.displayAspectRatio;
            // A quarter turn shows the picture on its side, so 16:9 becomes 0.5625.
            if (relativeRotation == 90 || relativeRotation == 270)
            {
                aspect = 1.0f / aspect;
            }
            // For an 800 x 450 cell and aspect 1.33 the quad is 600 wide and moves 100 right; with
            // aspect 2.39 it is about 335 high and moves about 57 up.
            if (static_cast<float>(cellWidth) / static_cast<float>(cellHeight) > aspect)
            {
                quadWidth = aspect * cellHeight;
                x += (cellWidth - quadWidth) / 2.0f;
            }
            else
            {
                quadHeight = cellWidth / aspect;
                y += (cellHeight - quadHeight) / 2.0f;
            }
        }
        std::array<QPointF, 4> const uv =
            CalculateUVs(1.0f, relativeRotation, output->frame ? output->rotation : 0, mHorizontalFlip, mVerticalFlip);
        // Top-left, top-right, bottom-right, bottom-left in GL coordinates, the order the index
        // pattern of CreateViewports expects.
        append(x, y + quadHeight, uv[0]);
        append(x + quadWidth, y + quadHeight, uv[1]);
        append(x + quadWidth, y, uv[2]);
        append(x, y, uv[3]);
        if (i == 0)
        {
            // The size on screen after zoom: a 600 x 450 quad at zoom 2 reports 1200 x 900.
            mPrimaryVideoDisplayWidth = static_cast<int>(quadWidth * mZoomFactor);
            mPrimaryVideoDisplayHeight = static_cast<int>(quadHeight * mZoomFactor);
        }
        // Emitted for every viewport on every rebuild.
        emit ViewportImageDisplaySizeChanged(quadWidth * mZoomFactor, quadHeight * mZoomFactor, i);
    }

    // The wipe quad: the whole widget, or the mask's first four points.
    std::array<QPointF, 4> const corners = {QPointF(0.0, 0.0), QPointF(1.0, 0.0), QPointF(1.0, 1.0),
                                            QPointF(0.0, 1.0)};
    // The wipe quad is written after the viewport quads, at quad index count, which
    // DrawWipeStencil draws.
    for (int corner = 0; corner < 4; ++corner)
    {
        if (WipeMaskEnabled())
        {
            QPointF const& point = mWipeMask.at(corner);
            // Mask points are in widget coordinates with y downwards, so y is flipped as height -
            // y.
            append(static_cast<float>(point.x()), widgetHeight - static_cast<float>(point.y()), corners[corner]);
        }
        else
        {
            // Corners (0, h), (w, h), (w, 0), (0, 0): the whole widget.
            append(corner == 1 || corner == 2 ? widgetWidth : 0.0f, corner < 2 ? widgetHeight : 0.0f,
                   corners[corner]);
        }
    }

    glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    // Only the floats built this time are sent; CreateViewports sized the buffer for every
    // viewport plus the wipe quad.
    glBufferSubData(GL_ARRAY_BUFFER, 0, mVertexData.size() * sizeof(float), mVertexData.constData());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    mGeometryDirty = false;
}

// ---- Painting ---------------------------------------------------------------

void OpenGLViewer::DrawQuad(int quad)
{
    // Every quad reads the first six indices; the base vertex moves them onto its own four
    // vertices, e.g. quad 2 uses vertices 8 to 11.
    glDrawElementsBaseVertex(GL_TRIANGLES, INDICES_PER_QUAD, GL_UNSIGNED_INT, nullptr, quad * VERTICES_PER_QUAD);
}

void OpenGLViewer::DrawWipeStencil(float alpha)
{
    // Solid-colour mode paints the wipe quad in the background colour, with the viewport's alpha.
    glUniform1i(mUniforms[SolidColorUniform], 1);
    glUniform4f(mUniforms[SolidColorRgbUniform], mBackgroundColor.redF(), mBackgroundColor.greenF(),
                mBackgroundColor.blueF(), 1.0f);
    glUniform1f(mUniforms[AlphaUniform], alpha);
    glActiveTexture(GL_TEXTURE0);
    // The 1 x 1 texture is bound to unit 0 and every sampler points there, so none samples an
    // unbound unit.
    glBindTexture(GL_TEXTURE_2D, mSolidColorTexture);
    glUniform1i(mUniforms[TexSampler0Uniform], 0);
    glUniform1i(mUniforms[TexSampler1Uniform], 0);
    glUniform1i(mUniforms[TexSampler2Uniform], 0);

    glEnable(GL_STENCIL_TEST);
    glStencilMask(0xff);
    // Writes 1 into the stencil wherever the wipe quad covers, while painting it.
    glStencilFunc(GL_ALWAYS, 1, 0xff);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    DrawQuad(ViewportCount());
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // From here drawing lands only where the stencil is 1, i.e. inside the wipe mask.
    glStencilFunc(GL_EQUAL, 1, 0xff);
    // Back to textured drawing for the picture that follows.
    glUniform1i(mUniforms[SolidColorUniform], 0);
}

void OpenGLViewer::paintGL()
{
    // Without a context there is no program or buffer to draw with.
    if (!mInitialized)
    {
        return;
    }
    QPainter painter(this);
    // GL state must be touched only between begin and end of native painting, as QPainter draws
    // with the same context.
    painter.beginNativePainting();
    mProgram->bind();
    glBindVertexArray(mVertexArray);
    if (mGeometryDirty)
    {
        // Only layout, frame shape or mask changes rebuild the vertex buffer.
        UpdateViewportVertexAttributes();
    }

    double const ratio = DevicePixelRatio();
    // The GL viewport is in device pixels, so the widget size is scaled by the pixel ratio.
    glViewport(0, 0, static_cast<GLsizei>(width() * ratio), static_cast<GLsizei>(height() * ratio));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The stencil mask is opened so the clear below reaches every stencil bit, which start at 0.
    glStencilMask(0xff);
    glClearColor(mBackgroundColor.redF(), mBackgroundColor.greenF(), mBackgroundColor.blueF(), 1.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_BLEND);
    // Colour blends by the source's opacity; the framebuffer itself stays opaque.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_STENCIL_TEST);
    glUniform2f(mUniforms[PanZoomOffsetUniform], static_cast<float>(mPanZoomOffset.x()),
                static_cast<float>(mPanZoomOffset.y()));
    glUniform1f(mUniforms[ZoomFactorUniform], mZoomFactor);
    glUniform1i(mUniforms[SolidColorUniform], 0);

    int const count = std::min<int>(ViewportCount(), mOutputs.size());
    mPictureDrawn = false;
    // Drawn last to first, so viewport 0 ends on top; the stencil is set just before it, so only
    // viewport 0 is clipped by the wipe mask.
    for (int i = count - 1; i >= 0; --i)
    {
        OpenGLViewportOutput const* output = Output(i);
        // The wipe needs a stack of at least two pictures and a mask of at least four points.
        if (i == 0 && mStackHeight >= 2 && WipeMaskEnabled())
        {
            DrawWipeStencil(output->alpha);
        }
        // An output with no frame, or whose first plane is not uploaded, is skipped.
        if (!output->frame || !output->textures[0])
        {
            continue;
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, output->textures[0]);
        glUniform1i(mUniforms[TexSampler0Uniform], 0);
        // Three planes count only when all three are uploaded; otherwise samplers 1 and 2 point at
        // unit 0.
        bool const planar = output->picture.planeCount == 3 && output->textures[1] && output->textures[2];
        if (planar)
        {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, output->textures[1]);
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, output->textures[2]);
        }
        glUniform1i(mUniforms[TexSampler1Uniform], planar ? 1 : 0);
        glUniform1i(mUniforms[TexSampler2Uniform], planar ? 2 : 0);
        FramePicture const& picture = output->picture;
        // The YUV conversion needs the planar textures; the linear flag applies only to non-YUV
        // pictures.
        glUniform1i(mUniforms[YuvUniform], picture.yuv && planar ? 1 : 0);
        glUniform1i(mUniforms[Rec709Uniform], picture.rec709 ? 1 : 0);
        glUniform1i(mUniforms[LinearUniform], picture.linear && !picture.yuv ? 1 : 0);
        glUniform1f(mUniforms[AlphaUniform], output->alpha);
        DrawQuad(i);
        mPictureDrawn = true;
    }

    // Units are unbound in reverse so unit 0 is the active one when QPainter takes over.
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0})
    {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDisable(GL_STENCIL_TEST);
    glBindVertexArray(0);
    mProgram->release();
    // Native painting ends before the overlays, which draw with QPainter in order annotations,
    // viewer overlay, bars, so the bars are on top.
    painter.endNativePainting();

    if (mAnnotationsOverlayVisible && CanPaintAnnotations())
    {
        PaintAnnotationsOverlay(painter);
    }
    PaintViewerOverlay(painter);
    PaintTimeControls(painter);
    painter.end();
    emit PaintingFinished();
}

// ---- Time-control bands ------------------------------------------------------

bool OpenGLViewer::GlobalTimeControlShown() const
{
    // A missing bar has height 0, so it never counts as shown.
    return Settings::globalTimeControlVisible && GlobalTimeControlBarHeight() > 0;
}

bool OpenGLViewer::RangeTimeControlShown() const
{
    return Settings::rangeTimeControlVisible && RangeTimeControlBarHeight() > 0;
}

// Global 30 at the top and range 20 at the bottom give 50 here and 30 from TimeControlOffset.
int OpenGLViewer::TimeControlHeight() const
{
    return (GlobalTimeControlShown() ? GlobalTimeControlBarHeight() : 0) +
           (RangeTimeControlShown() ? RangeTimeControlBarHeight() : 0);
}

int OpenGLViewer::TimeControlOffset() const
{
    // Only bars at the top push the pictures down.
    int offset = 0;
    if (GlobalTimeControlShown() && Settings::globalTimeControlPositionTop)
    {
        offset += GlobalTimeControlBarHeight();
    }
    if (RangeTimeControlShown() && Settings::rangeTimeControlPositionTop)
    {
        offset += RangeTimeControlBarHeight();
    }
    return offset;
}

int OpenGLViewer::GlobalTimeControlY() const
{
    // The global bar is the outer one: at the top it starts at 0, at the bottom it ends at the
    // widget's bottom.
    return Settings::globalTimeControlPositionTop ? 0 : height() - GlobalTimeControlBarHeight();
}

// The range bar sits inside the global bar on the same side: with height 600, range 20 and global
// 30 both at the bottom, it starts at 550.
int OpenGLViewer::RangeTimeControlY() const
{
    bool const globalShown = GlobalTimeControlShown();
    if (Settings::rangeTimeControlPositionTop)
    {
        return globalShown && Settings::globalTimeControlPositionTop ? GlobalTimeControlBarHeight() : 0;
    }
    int y = height() - RangeTimeControlBarHeight();
    if (globalShown && !Settings::globalTimeControlPositionTop)
    {
        y -= GlobalTimeControlBarHeight();
    }
    return y;
}

QTransform OpenGLViewer::RangeTimeControlTransform() const
{
    return QTransform::fromTranslate(0.0, RangeTimeControlY());
}

bool OpenGLViewer::GlobalTimeControlContains(QPoint const& position) const
{
    return mGlobalTimeControlRect.contains(position);
}

bool OpenGLViewer::RangeTimeControlContains(QPoint const& position) const
{
    return mRangeTimeControlRect.contains(position);
}

void OpenGLViewer::UpdateTimeControlGeometry()
{
    // A hidden bar gets an empty rect, which contains no point.
    mGlobalTimeControlRect = GlobalTimeControlShown()
                                 ? QRect(0, GlobalTimeControlY(), width(), GlobalTimeControlBarHeight())
                                 : QRect();
    mRangeTimeControlRect =
        RangeTimeControlShown() ? QRect(0, RangeTimeControlY(), width(), RangeTimeControlBarHeight()) : QRect();
    // The bars read their input in the viewer's coordinates: their y moves
    // events into the bar, and the viewer widget's place in its parent maps
    // the cursor and the context menu.
    QWidget const* const viewerWidget = parentWidget();
    // Without a parent widget the viewer widget is taken to be at the origin.
    QPoint const viewerPosition = viewerWidget ? viewerWidget->pos() : QPoint(0, 0);
    // Hidden bars are not told their geometry.
    if (GlobalTimeControlShown())
    {
        mGlobalTimeControl->SetViewerMousePosOffsetY(mGlobalTimeControlRect.y());
        mGlobalTimeControl->UpdateGeometryGL(width(), viewerPosition);
    }
    if (RangeTimeControlShown())
    {
        mRangeTimeControl->SetViewerMousePosOffsetY(mRangeTimeControlRect.y());
        mRangeTimeControl->UpdateGeometryGL(width(), viewerPosition);
    }
}

// ---- Overlay and time-bar hooks ---------------------------------------------------
// The overlays and bars are met only here.

void OpenGLViewer::ConnectOverlays()
{
    if (!mViewerOverlay && !mAnnotationsOverlay && !mGlobalTimeControl && !mRangeTimeControl)
    {
        return;
    }
    if (mViewerOverlay)
    {
        // The overlays and bars paint inside paintGL, so each of their update requests schedules a
        // repaint of this widget.
        connect(mViewerOverlay, &ViewerOverlay::UpdateRequested, this, [this] { update(); });
    }
    if (mAnnotationsOverlay)
    {
        connect(mAnnotationsOverlay, &AnnotationsOverlay::UpdateRequested, this, [this] { update(); });
    }
    for (TimeControlBaseWidget* const bar : {mGlobalTimeControl, mRangeTimeControl})
    {
        if (bar)
        {
            connect(bar, &TimeControlBaseWidget::UpdateRequested, this, [this] { update(); });
        }
    }
}

int OpenGLViewer::GlobalTimeControlBarHeight() const
{
    if (!mGlobalTimeControl)
    {
        return 0;
    }
    return mGlobalTimeControl->height();
}

int OpenGLViewer::RangeTimeControlBarHeight() const
{
    if (!mRangeTimeControl)
    {
        return 0;
    }
    return mRangeTimeControl->height();
}

void OpenGLViewer::UpdateOverlayGeometry()
{
    if (!mViewerOverlay && !mAnnotationsOverlay)
    {
        return;
    }
    // The overlays get the height left for pictures and the offset of the bars at the top.
    int const viewportHeight = height() - TimeControlHeight();
    if (mViewerOverlay)
    {
        mViewerOverlay->UpdateGeometryGL(width(), height(), viewportHeight, TimeControlOffset());
    }
    if (mAnnotationsOverlay)
    {
        mAnnotationsOverlay->UpdateGeometryGL(width(), viewportHeight, TimeControlOffset());
    }
}

void OpenGLViewer::PaintAnnotationsOverlay(QPainter& painter)
{
    if (!mAnnotationsOverlay)
    {
        return;
    }
    painter.save();
    mAnnotationsOverlay->PaintGL(painter);
    painter.restore();
}

void OpenGLViewer::PaintViewerOverlay(QPainter& painter)
{
    if (!mViewerOverlay)
    {
        return;
    }
    // The overlay is centred on the viewport area: each shown bar moves it by
    // half its height, down for a bar at the top, up for one at the bottom.
    float dy = 0.0f;
    if (GlobalTimeControlShown())
    {
        float const half = GlobalTimeControlBarHeight() / 2.0f;
        // Each step truncates: a global bar 25 high at the top gives 12.5, so 12; a range bar 15
        // high at the bottom then gives 12 - 7.5 = 4.5, so 4.
        dy = static_cast<int>(dy + (Settings::globalTimeControlPositionTop ? half : -half));
    }
    if (RangeTimeControlShown())
    {
        float const half = RangeTimeControlBarHeight() / 2.0f;
        dy = static_cast<int>(dy + (Settings::rangeTimeControlPositionTop ? half : -half));
    }
    painter.save();
    painter.translate(0.0, dy);
    mViewerOverlay->PaintGL(painter);
    painter.restore();
}

void OpenGLViewer::PaintTimeControls(QPainter& painter)
{
    if (GlobalTimeControlShown())
    {
        painter.save();
        // Each bar paints in its own coordinates, so the painter is moved to its y.
        painter.translate(0, GlobalTimeControlY());
        mGlobalTimeControl->PaintGL(painter);
        painter.restore();
    }
    if (RangeTimeControlShown())
    {
        painter.save();
        painter.translate(0, RangeTimeControlY());
        mRangeTimeControl->PaintGL(painter);
        painter.restore();
    }
}

bool OpenGLViewer::InRangeTimeControlRangeEditZone(QPoint const& position) const
{
    if (!mRangeTimeControl)
    {
        return false;
    }
    if (!RangeTimeControlShown())
    {
        return false;
    }
    int const y = RangeTimeControlY();
    // The edit rects are in the bar's coordinates; shifting by its y, e.g. 550, puts a rect at bar
    // y 2 at viewer y 552.
    return mRangeTimeControl->EditRangeStartRect().translated(0, y).contains(position) ||
           mRangeTimeControl->EditRangeEndRect().translated(0, y).contains(position);
}

// Each forwarding method does nothing when its bar is absent or, for mouse events, when the event
// is null.
void OpenGLViewer::GlobalTimeControlMousePressEvent(QMouseEvent* event)
{
    if (!mGlobalTimeControl || !event)
    {
        return;
    }
    mGlobalTimeControl->ViewerMousePressEvent(event);
}

void OpenGLViewer::GlobalTimeControlMouseReleaseEvent(QMouseEvent* event)
{
    if (!mGlobalTimeControl || !event)
    {
        return;
    }
    mGlobalTimeControl->ViewerMouseReleaseEvent(event);
}

void OpenGLViewer::GlobalTimeControlMouseMoveEvent(QMouseEvent* event)
{
    if (!mGlobalTimeControl || !event)
    {
        return;
    }
    mGlobalTimeControl->ViewerMouseMoveEvent(event);
}

void OpenGLViewer::GlobalTimeControlSetUnderMouse(bool underMouse)
{
    if (!mGlobalTimeControl)
    {
        return;
    }
    mGlobalTimeControl->SetUnderMouseFromViewer(underMouse);
}

void OpenGLViewer::GlobalTimeControlShowContextMenu(QPoint const& position)
{
    if (!mGlobalTimeControl)
    {
        return;
    }
    mGlobalTimeControl->ShowContextMenu(position);
}

// The range bar's forwarding methods follow the global ones and skip a missing bar or null event
// alike.
void OpenGLViewer::RangeTimeControlMousePressEvent(QMouseEvent* event)
{
    if (!mRangeTimeControl || !event)
    {
        return;
    }
    mRangeTimeControl->ViewerMousePressEvent(event);
}

void OpenGLViewer::RangeTimeControlMouseReleaseEvent(QMouseEvent* event)
{
    if (!mRangeTimeControl || !event)
    {
        return;
    }
    mRangeTimeControl->ViewerMouseReleaseEvent(event);
}

void OpenGLViewer::RangeTimeControlMouseMoveEvent(QMouseEvent* event)
{
    if (!mRangeTimeControl || !event)
    {
        return;
    }
    mRangeTimeControl->ViewerMouseMoveEvent(event);
}

void OpenGLViewer::RangeTimeControlSetUnderMouse(bool underMouse)
{
    if (!mRangeTimeControl)
    {
        return;
    }
    mRangeTimeControl->SetUnderMouseFromViewer(underMouse);
}

void OpenGLViewer::RangeTimeControlShowContextMenu(QPoint const& position)
{
    if (!mRangeTimeControl)
    {
        return;
    }
    mRangeTimeControl->ShowContextMenu(position);
}
