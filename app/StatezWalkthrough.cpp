// The pavilion walkthrough: loading behind the loading picture, the visitor camera and its reset,
// walking, and the frame with fog, noise and logo overlays.
#include <bit>
#include <cstdio>

#include "app/AppSound.h"
#include "app/AppStart.h"
#include "app/Statez.h"
#include "core/ZYNStream.h"
#include "mesh/ZYN3DMesh.h"
#include "platform/win32/WinCursor.h"
#include "platform/win32/WinKeys.h"
#include "scene/ZYN3DCamera.h"
#include "scene/ZYN3DSceneRender.h"
#if ZYN_IMPORT_FROM_XSI
#include <string>
#include <vector>

#include "dotxsi/ZYN3DXSISupport.h"
#endif

namespace {
const AppPavilion kPavilions[] = {
    {"VezeRedu", 9, D3DXVECTOR3(55.0f, 20.0f, -240.0f), std::bit_cast<float>(0xBF05E69Bu),
     std::bit_cast<float>(0x3E303AFBu), {0.7f, 0.55f, 0.275f, 1.0f}, {1.0f, 0.5f, 0.0f, 0.075f}},
    {"Zoziroz", 10, D3DXVECTOR3(-104.75f, 22.5f, 34.75f), std::bit_cast<float>(0xC06A9668u),
     std::bit_cast<float>(0x3E32A068u), {1.0f, 0.8f, 0.55f, 1.0f}, {1.0f, 0.9f, 0.75f, 0.05f}},
};

// Width, height and format from the file, one level.
ZYN3DTextureDesc FileImageDesc()
{
    ZYN3DTextureDesc desc;
    desc.width = -1;
    desc.height = -1;
    desc.mipLevels = 1;
    desc.format = 0;
    return desc;
}
} // namespace

const AppPavilion& AppPavilionDefinition(int index)
{
    return kPavilions[index == 1 ? 1 : 0];
}

WalkthroughState::WalkthroughState(int pavilion)
{
    const AppPavilion& p = AppPavilionDefinition(pavilion);
    m_pictureNumber = p.pictureNumber;
    std::snprintf(m_name, sizeof m_name, "%s", p.name);
    m_start = p.start;
    m_yaw = p.yaw;
    m_pitch = p.pitch;
    for (int i = 0; i < 4; ++i) {
        m_fog[i] = p.fog[i];
        m_noiseTint[i] = p.noiseTint[i];
    }
    m_fade.SetName("FadeStopwatch");
    m_frameTimer.SetName("FrameTimer");
    m_scene.SetName(m_name);
    m_scene.GetNavigator()->SetInput(&m_input);
}

WalkthroughState::~WalkthroughState()
{
    StopMouse();
    m_scene.GetNavigator()->SetInput(nullptr);
}

HRESULT WalkthroughState::LoadSceneTexture(const char* objectName, const char* file, ZYN3DTexture** out)
{
    auto* texture = static_cast<ZYN3DTexture*>(m_scene.CreateObject(objectName, ZYN3DScene::LIST_TEXTURES));
    if (!texture)
        return E_OUTOFMEMORY;
    *out = texture;
    HRESULT hr = texture->LoadImage(FileImageDesc(), ZYNSource::File(file), nullptr, nullptr, false, 0);
    if (FAILED(hr))
        return hr;
    return texture->CreateDeviceTexture();
}

#if ZYN_IMPORT_FROM_XSI
namespace {
// Imports every *.xsi file of the pavilion's folder in byte order of the names (one folder always
// gives one scene), then bakes each mesh into its node's world space and saves "%s.zyn".
HRESULT ImportPavilion(ZYN3DScene* scene, const char* folder, const char* file)
{
    const std::vector<std::string> paths = ZYNXSIFolderFiles(folder);
    if (paths.empty())
        return E_FAIL;
    for (const std::string& path : paths) {
        ZYNXSIImportRequest req;
        req.scene = scene;
        req.file = path.c_str();
        req.folder = folder;
        if (HRESULT hr = ImportXSI(req); FAILED(hr))
            return hr;
    }
    ZYNXSIBakeMeshesToWorld(scene);
    ZYNStream stream;
    HRESULT hr = stream.Open(ZYNSource::File(file), GENERIC_WRITE);
    if (SUCCEEDED(hr))
        hr = Persist(scene, &stream, ZYN_ACCESS_NONE);
    stream.Close();
    return hr;
}
}  // namespace
#endif

HRESULT WalkthroughState::LoadSceneFile()
{
    char file[48];
    std::snprintf(file, sizeof file, "%s.zyn", m_name);
#if ZYN_IMPORT_FROM_XSI
    if (HRESULT hr = ImportPavilion(&m_scene, m_name, file); FAILED(hr))
        return hr;
    return ZYNSetVisitorCamera(&m_scene, m_start, m_yaw, m_pitch);
#endif
    ZYNStream stream;
    HRESULT hr = stream.Open(ZYNSource::File(file), GENERIC_READ);
    if (FAILED(hr))
        return hr;
    hr = Persist(&m_scene, &stream, ZYN_ACCESS_NONE);
    stream.Close();
    if (FAILED(hr))
        return hr;
    const ZYN3DScene::ObjectList* meshes = m_scene.GetList(ZYN3DScene::LIST_MESHES);
    for (ZYNObject* const* p = meshes->First(); p; p = meshes->Next(p))
        static_cast<ZYN3DMesh*>(*p)->OptimizeSubset(0);
    // Objects that fail to prepare are left out of the frame, not fatal.
    m_scene.PrepareScene();
    return ZYNSetVisitorCamera(&m_scene, m_start, m_yaw, m_pitch);
}

void WalkthroughState::ResetView()
{
    if (ZYN3DCamera* camera = m_scene.GetCurrentCamera()) {
        camera->SetNearFar(1.0f, 1000.0f);
        camera->SetExplicitUp(true);
        camera->SetUp(D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    }
    ZYN3DTrackBall* navigator = m_scene.GetNavigator();
    navigator->SetViewSize(1024, 768);
    navigator->SetDistance(700.0f, false);
    navigator->SetPosition(m_start, true);
    navigator->SetAngles(m_yaw, m_pitch);
}

HRESULT WalkthroughState::Enter()
{
    AppReleaseMusic();
    m_scene.SetDevice(&g_Device);
    char file[32];
    std::snprintf(file, sizeof file, "Resource.%03d", m_pictureNumber);
    HRESULT hr = LoadSceneTexture("Noise", file, &m_picture);
    if (FAILED(hr))
        return hr;
    m_fade.Start();
    m_fade.Pause(true);

    // One frame of the loading picture while the scene loads.
    g_Device.BeginFrame();
    DrawOverlays(false);
    g_Device.EndFrame();
    g_Device.Present(nullptr);

    if (FAILED(hr = LoadSceneFile()))
        return hr;
    if (FAILED(hr = StartMouse(g_Instance, g_Window)))
        return hr;
    if (FAILED(hr = LoadSceneTexture("Noise", "Resource.008", &m_noise)) ||
        FAILED(hr = LoadSceneTexture("Logo", "Resource.012", &m_logo)))
        return hr;

    // Textures that failed to prepare have no Direct3D texture to pre-load.
    const ZYN3DScene::ObjectList* textures = m_scene.GetList(ZYN3DScene::LIST_TEXTURES);
    for (ZYNObject* const* p = textures->First(); p; p = textures->Next(p))
        if (IDirect3DTexture9* d3dTexture = static_cast<ZYN3DTexture*>(*p)->GetD3DTexture())
            d3dTexture->PreLoad();

    for (int i = 0; i < 5; ++i) {
        g_Device.BeginFrame();
        Draw();
        g_Device.EndFrame();
        g_Device.Present(nullptr);
    }

    if (FAILED(hr = AppLoadOggFile(&MusicSound, "Ambient", "Resource.011")))
        return hr;
    if (SoundOn)
        AppPlaySound(MusicSound, true);

    AppUpdateSounds();
    m_fade.Pause(false);
    m_fade.Start();
    m_frameTimer.Mark();
    return S_OK;
}

HRESULT WalkthroughState::Update()
{
    if (m_fade.Elapsed() < 2000)
        return S_FALSE;
    DWORD dt = m_frameTimer.Elapsed();
    if (AppKeyDown(VK_ESCAPE)) {
        auto* menu = new PavExitMenuState(this);
        CurrentState = menu;
        return menu->Enter();
    }
    if (AppKeyDown('R'))
        ResetView();
    float ms = static_cast<float>(dt);
    m_scene.GetNavigator()->Walk(ms * 0.017f, ms * static_cast<float>(TurnSpeedChoice + 1) * 0.004f);
    return S_OK;
}

void WalkthroughState::DrawOverlays(bool sceneReady)
{
    if (!Blitter)
        return;
    const float origin[3] = {0, 0, 0};
    if (sceneReady && m_noise && SUCCEEDED(Blitter->Begin(nullptr, true))) {
        Blitter->SetPlacement(4, ZYN3DBlitter::kOriginCentre, false);
        float source[4];
        AppNextNoiseRect(AppNoiseRand(), source);
        Blitter->AddSprite(m_noise, source, origin, 0.0f, nullptr,
                           ZYNPackColour(m_noiseTint[0], m_noiseTint[1], m_noiseTint[2], m_noiseTint[3]));
        Blitter->End();
    }
    if (FAILED(Blitter->Begin(nullptr, true)))
        return;
    Blitter->SetPlacement(4, ZYN3DBlitter::kOriginCentre, false);
    if (IDirect3DDevice9* d3d = g_Device.GetD3DDevice()) {
        d3d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        d3d->SetRenderState(D3DRS_ALPHAREF, 0);
    }
    const float scale[2] = {1.0f, SpriteYScale};
    if (m_logo)
        Blitter->AddSprite(m_logo, nullptr, origin, 0.0f, scale, 0xFFFFFFFFu);
    DWORD t = m_fade.Elapsed();
    if (m_picture && t < 2000)
        Blitter->AddSprite(m_picture, nullptr, origin, 0.0f, scale, AppWhiteWithOpacity(AppLoadingOpacity(t)));
    Blitter->End();
}

HRESULT WalkthroughState::Draw()
{
    g_Device.Clear();
    float fov = SpriteYScale == 1.0f ? 44.7945f : 44.70155f;
    ZYNDrawWalkthroughScene(&m_scene, ZYNPackColour(m_fog[0], m_fog[1], m_fog[2], m_fog[3]), fov,
                            SpriteYScale * 1.3333334f);
    DrawOverlays(true);
    return S_OK;
}

int WalkthroughState::OnSetCursor()
{
    SetCursor(nullptr);
    return 1;
}
