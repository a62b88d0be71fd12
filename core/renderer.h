// The renderer classes of the core: the renderer interface with the hooks the core calls back,
// the plug-in renderer that renders a scene of plug-in instances bucket by bucket on worker
// threads, the scene, the global light managers, the scene exporter and start-up.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/camera.h"
#include "core/command_queue.h"
#include "core/records.h"
#include "core/render_settings.h"
#include "core/shading/channels.h"
#include "sdk/interfaces/context.h"
#include "sdk/interfaces/nyra_api.h"
#include "sdk/plugman/plugin_base.h"
#include "sdk/plugman/plugin_manager.h"
#include "sdk/region/output_region.h"
#include "sdk/utils/memory.h"

class GUIHandler;
class PluginManager;

namespace NUtils {

class PStream;
class NyraPluginHost;
class NyraPluginParameter;
class BRDFSampler;
class OutputRegion;
class RegionChannelCallback;
class BucketFeed;
class CoreRayServer;
class IrradianceMap;
class IrradianceMapOwner;
class DefaultGlobalLightManager;
struct NewGIModeRecord;
class ClientShare;
class PathFeed;
class ImageColorMapping;

constexpr InterfaceID EXT_PLUGIN_RENDERER = 2009100802;

// A renderer as the core drives it. The sequence calls run on one thread in the order
// beginSequence, per frame beginFrame, renderImage, endFrame, then endSequence; the ray hooks
// are called from the core's worker threads at once.
class NYRA_API NyraRenderer : public Plugin, public NyraCore {
public:
  NyraRenderer() = default;
  ~NyraRenderer() override;

  // The context of render thread i; null outside a render or for an index out of range.
  virtual NyraContext* getContextAt(int i) = 0;
  // The environment result becomes the transparent empty result.
  virtual void clearEnvironmentResult(NyraContext& rc) = 0;
  // The environment result of a ray leaving the scene.
  virtual void shadeEnvironment(NyraContext& rc) = 0;
  virtual void setDefaultRenderChannels(NyraContext& rc) = 0;
  // The nearest hit along the context's ray; false when nothing is hit.
  virtual bool findIntersection(NyraContext& rc) = 0;
  // Shades the hit the context holds into its result.
  virtual void shadeRayResult(NyraContext& rc) = 0;
  // Traces the context's ray into its result; 1 when something was hit.
  virtual int traceRay(NyraContext& rc) = 0;
  virtual void setDefaultAtmosphericChannels(NyraContext& rc) = 0;
  // A time of the frame window in frames.
  virtual double getTimeInFrames(double time) = 0;

  virtual int beginSequence(NyraSequenceData* sequence) = 0;
  virtual int beginFrame(NyraFrameData* frame) = 0;
  virtual int renderImage(NyraImageData* image) = 0;
  virtual int endFrame() = 0;
  virtual int endSequence() = 0;

  // Registers an owner's irradiance map for the running render: its index, -1 when there is
  // none (no owner, no render). The core makes the map before each frame's prepass.
  virtual int registerIrradianceMap(IrradianceMapOwner*) { return -1; }
  virtual float getPrepassRate() { return 1.0f; }
  // The map registered under index for rc's render, or null.
  virtual IrradianceMap* getIrradianceMap(const NyraContext&, int) { return nullptr; }

  // Hooks around the sequence and each frame; overrides call these first.
  virtual void renderBegin() {}
  virtual void renderEnd() {}
  virtual void frameBegin() {}
  virtual void frameEnd() {}
  virtual void imageBegin() {}
  virtual void imageEnd() {}

  virtual int compileGeometry() { return 1; }
  virtual void clearGeometry() {}
  // For an engine that ends the render's sequence and begins it again within the render (to
  // rebuild its scene): the records back to what they held as this renderer last began them,
  // before the plug-ins wrote into them, so that what a deleted or changed plug-in wrote (a
  // camera, an environment, an image size) goes with it. Records it did not begin last are left
  // alone; so are they by the base.
  virtual void renewRecords(NyraSequenceData* sequence, NyraFrameData* frame) { (void)sequence, (void)frame; }
  // Traces the camera ray of an image position into the context; answers traceRay's answer.
  virtual int traceScreenRay(NyraContext& rc, float x, float y) = 0;
  virtual void setResult(NyraContext&) {}
  virtual void hostFailed(int) {}
  virtual const char* getHostIP() { return nullptr; }
  virtual const char* getHostName() { return nullptr; }
  virtual void rayserverStart() {}
  virtual void rayserverEnd() {}
  virtual void regionStarted(int) {}
  virtual void regionFinished(int) {}

  // The records the core currently holds (null outside a sequence or frame).
  NyraFrameData* getCurrentFrameData() { return currentFrameRecord; }
  NyraImageData* getCurrentImageData() { return currentImageRecord; }

protected:
  NyraFrameData* currentFrameRecord = nullptr;
  NyraImageData* currentImageRecord = nullptr;
};

struct FragmentList;
class NyraPluginInterface;

// Samples the image: the colour of one pixel of a region into the pixel's fragment list.
class NYRA_API ImageFunction {
public:
  virtual ~ImageFunction();
  virtual void sampleImage(NyraContext& rc, OutputRegion* region, int x, int y, FragmentList& pixel) = 0;
};

// A renderer as a plug-in interface: how plug-ins reach the renderer and its plug-in manager.
class NYRA_API NyraPluginRendererInterface : public PluginInterface {
public:
  InterfaceID getInterfaceID() override { return EXT_PLUGIN_RENDERER; }
  const char* getInterfaceName() override { return "EXT_PLUGIN_RENDERER"; }
  virtual ::PluginManager* getPluginManager() = 0;
};

// A scene over a plug-in manager: the plug-in instances the renderer renders, and the edits made
// to them. While its command queue records and its switch is on (an interactive render runs),
// the edits made through the scene are recorded for the engine instead of applied; the engine
// turns the switch off while it applies them through the same operations.
class NYRA_API NyraScene {
public:
  explicit NyraScene(PluginManager* manager, void* parser = nullptr);
  ~NyraScene();
  NyraScene(const NyraScene&) = delete;
  NyraScene& operator=(const NyraScene&) = delete;
  PluginManager* getPluginManager() const { return manager; }
  // The host new plug-ins are made with (null: none).
  void setPluginHost(NyraPluginHost* host) { pluginHost = host; }

  // The queue edits are recorded into (null: none, every edit is applied at once).
  void setCommandQueue(SceneChangeQueue* queue) { commandQueue = queue; }
  SceneChangeQueue* getCommandQueue() const { return commandQueue; }
  // The switch: on at construction. Turned off, it is off for the thread that turned it off (the
  // engine applying records): the edits other threads make meanwhile are still recorded.
  bool getSwitch() const { return switchOn.load(); }
  void setSwitch(bool on);
  // Whether an edit made now is recorded rather than applied.
  bool recordsEdits() const;
  // The host commits its edits (a commit record); false when nothing records.
  bool commit();

  // The answer is good only while nothing deletes the instance (a render's end deletes the scene
  // on its own thread): holdPlugin keeps it alive.
  Plugin* findPlugin(InstanceID id) const;
  // An instance kept alive while the caller uses it: held through the manager when it is a
  // DefaultPluginManager (as every scene's manager here is), bare otherwise.
  struct HeldPlugin {
    PluginHold hold;
    Plugin* plugin = nullptr;
  };
  HeldPlugin holdPlugin(InstanceID id) const;
  // A new instance of the type under the instance id (0: the manager's next) with the name; null
  // when it cannot be made (an unknown type, an id in use). Recorded: null, and the creation is
  // recorded when it names its instance id.
  Plugin* createPlugin(PluginID type, const char* name, InstanceID id);
  // createPlugin with the new instance held for the caller.
  HeldPlugin createHeldPlugin(PluginID type, const char* name, InstanceID id);
  // Deletes the instance with the parameter values the scene gave it; flags are reserved (0).
  // Every other instance's parameter that refers to it reads as referring to none from then on
  // (the scene sets a view of the parameter without the reference in its place). Recorded: the
  // deletion is. 1 when done or recorded; 0 for an instance the manager no longer has (a render's
  // end took it out and deletes it).
  int deletePlugin(Plugin* plugin, int flags);
  // Calls visit(instance, object) for each object an instance's plug-in-valued parameter (a
  // declaration of type paramtype_object to paramtype_texture_transform) refers to at time 0: its
  // value, each element of a list, each element of each row of a list of lists.
  void forEachReference(const std::function<void(Plugin*, PluginBase*)>& visit) const;
  // The instance's parameter takes the value: size bytes in the core's layout for type
  // (core/command_queue.h). The scene holds the parameter object it makes, and the one that object
  // replaced, until the next change of that parameter or the instance's deletion (reset and the
  // scene's end let go too): two objects at most per parameter. A host that got an object through
  // getParameter shares it. 1 when applied or recorded; 0 for an
  // unknown instance, a parameter its type does not declare, or bytes that hold no whole value.
  int indirectParamValueChange(InstanceID id, const char* name, const void* value, int type, size_t size);
  // The parameter object the instance holds under the name, or null. One the scene set is shared
  // with the caller: it lives as long as the caller holds it, however often the parameter changes
  // meanwhile. One that was set on the instance otherwise is answered without ownership (whoever
  // set it keeps it).
  std::shared_ptr<NyraPluginParameter> getParameter(InstanceID id, const char* name) const;

  // Kind 1: the host brings back an instance it holds; the engine takes them in order (null when
  // none is waiting).
  void introducePlugin(Plugin* plugin);
  Plugin* takeIntroducedPlugin();
  // Kind 7: the instance id becomes newId. 1 when done or recorded; 0 for an unknown instance or
  // a new id that is 0, in use or being made (checked with the change, in one step).
  int renumberPlugin(uint64_t newId, InstanceID id);
  // Kind 10: the plug-in scene XML text (core/scene_xml.h) loaded into the scene: an instance id
  // the scene holds takes the text's parameter values (its type must be the text's), any other
  // is made under that id ("/type@id"); references name instances of the text or of the scene.
  // The text is read and every value made before the scene changes: a bad text (a value of an
  // unknown type, of the wrong form, or of a type the parameter's fixed declaration does not
  // take among them) changes nothing and logs one error line with the reason to the progress
  // callback (to the debug output without one). Recorded: the text is read, checked against the
  // scene as it stands and made (its new instances outside the manager, every value) at once, and
  // refused as it would be at once; what was made is kept with the record for the engine's load
  // of it, which takes the load whose record holds the same text (compared whole) and only hands
  // its instances to the manager and sets its values, unless the records before it took away an
  // instance the text found in the scene or an id it made: then it loads the text anew. 1 when
  // loaded or recorded; flags are reserved.
  int loadSceneText(const char* text, ProgressCallback* progress, int flags);
  // Deletes every instance but those kept (the engine keeps its own settings plug-in).
  void keepOnReset(InstanceID id);
  void reset();
  // The first instance that answers the render-view interface, or null.
  Plugin* getRenderView() const;

private:
  // The parameter objects the scene set, per instance and name: the current one of each, and the
  // one it replaced (a reader that got it from the instance just before the change may still be
  // reading it); a host that shares an object through getParameter keeps it as long as it likes.
  struct OwnedParam {
    std::shared_ptr<NyraPluginParameter> current, replaced;
  };
  using OwnedParams = std::unordered_map<std::string, OwnedParam>;
  using KeptParams = std::unordered_map<InstanceID, OwnedParams>;
  // The instance's parameter takes the scene's object, which the scene then holds in place of the
  // one it held under the name; false (nothing held) when the instance refuses it. paramsLock held.
  bool setOwnedParam(InstanceID id, NyraPluginInterface* part, std::unique_ptr<NyraPluginParameter> param);
  // The table holds an object the instance has taken: the current one of its name, the one it
  // replaces kept beside it and the one before that let go.
  static void keepParam(KeptParams& table, InstanceID id, std::shared_ptr<NyraPluginParameter> param);
  // The scene holds the objects a table kept for instances the scene did not hold: their entries
  // move into the scene's table (one of an id the scene's table has already goes in value by
  // value), and the table is left empty. paramsLock held.
  void adoptParams(KeptParams& table);
  // The id's objects out of the table, for the caller to let go of. paramsLock not held.
  KeptParams::node_type takeParams(InstanceID id);
  // The parameters of the instances but those gone that refer to one of the gone objects read
  // as referring to none.
  void dropReferences(const std::vector<PluginBase*>& gone);

  PluginManager* manager;
  // The manager as a DefaultPluginManager, whose holds the scene's calls work through; null for
  // another kind of manager.
  DefaultPluginManager* holding;
  NyraPluginHost* pluginHost = nullptr;
  SceneChangeQueue* commandQueue = nullptr;
  std::atomic<bool> switchOn{true};
  std::atomic<std::thread::id> switchOffThread{};
  // Guards ownedParams and the setting of the scene's objects on instances, which a host's
  // getParameter reads from its own thread.
  mutable std::mutex paramsLock;
  KeptParams ownedParams;
  // The steps of loadSceneText (core/scene_xml.cpp): the text read, checked against the scene,
  // its new instances made outside the manager and its values made, ready to commit.
  // refuseSceneText logs the reason and answers 0.
  class TextLoad;
  static int refuseSceneText(ProgressCallback* progress, const std::string& reason);
  // recorded: made while edits are recorded, seeing the instances of the texts recorded before.
  std::shared_ptr<TextLoad> prepareSceneText(std::string_view text, bool recorded, std::string& why);
  // The loads of the texts whose loading was recorded, kept with their records' numbers for the
  // engine's load of a record, which takes the load whose record in the queue holds the same text
  // (compared whole): the last few only. A load is kept as its record goes in, under the lock the
  // engine's taking waits for.
  struct ReadyText {
    int record = 0;
    std::shared_ptr<TextLoad> load;
  };
  bool recordReadyText(const char* text, size_t size, std::shared_ptr<TextLoad> load);
  // readyTextsLock held.
  std::shared_ptr<TextLoad> takeReadyText(std::string_view text);
  std::mutex readyTextsLock;
  std::vector<ReadyText> readyTexts;
  std::vector<Plugin*> introduced;
  std::vector<InstanceID> kept;
};

// The renderer of plug-in scenes. beginSequence prepares one shading context per render thread;
// renderImage cuts the image into square buckets and renders them on the sequence's thread
// manager, each bucket on one worker: a region from the region-done callback, one camera ray
// per pixel through traceScreenRay, the pixel resolved into the region, the region handed back.
class NYRA_API NyraPluginRenderer : public NyraRenderer, public ImageFunction, public NyraPluginRendererInterface {
public:
  NyraPluginRenderer();
  ~NyraPluginRenderer() override;
  NyraPluginRenderer(const NyraPluginRenderer&) = delete;
  NyraPluginRenderer& operator=(const NyraPluginRenderer&) = delete;

  void init(PluginManager* manager);

  PluginInterface* newInterface(InterfaceID id) override;
  PluginBase* getPlugin() override { return static_cast<NyraRenderer*>(this); }
  PluginManager* getPluginManager() override { return pluginManager; }

  NyraContext* getContextAt(int i) override;
  void clearEnvironmentResult(NyraContext& rc) override;
  // The background of the sequence data's environment (its EXT_SDATA_BGMAP), black without one.
  void shadeEnvironment(NyraContext& rc) override;
  void setDefaultRenderChannels(NyraContext& rc) override;
  // Nothing is hit until the scene has geometry.
  bool findIntersection(NyraContext& rc) override;
  // The sequence's intersection shader shades the hit.
  void shadeRayResult(NyraContext& rc) override;
  // A hit is shaded; a ray that hits nothing takes the environment. Answers 1 for a hit.
  int traceRay(NyraContext& rc) override;
  void setDefaultAtmosphericChannels(NyraContext&) override {}
  double getTimeInFrames(double time) override;

  int beginSequence(NyraSequenceData* sequence) override;
  int beginFrame(NyraFrameData* frame) override;
  int renderImage(NyraImageData* image) override;
  int endFrame() override;
  int endSequence() override;

  int registerIrradianceMap(IrradianceMapOwner* owner) override;
  IrradianceMap* getIrradianceMap(const NyraContext& rc, int index) override;

  // The core's hooks: every plug-in instance and the global light manager hear of them.
  void renderBegin() override;
  void renderEnd() override;
  void frameBegin() override;
  void frameEnd() override;
  // The frame's geometry into the sequence's ray server, which is built for the render threads
  // (0 without a sequence or server); clearGeometry lets it go again. The frame hooks call them,
  // an interactive engine too when the scene's geometry changed.
  int compileGeometry() override;
  void clearGeometry() override;
  // The core's parts of the sequence record (its environment, output options, units, frame
  // stamp and environment volumes) take their defaults, the rest the values it began with; the
  // frame record keeps its version.
  void renewRecords(NyraSequenceData* sequence, NyraFrameData* frame) override;

  // A pinhole camera at the frame's camera transform looking along its -z axis, the frame's
  // field of view across the image width; x and y are image coordinates (pixel centres at .5).
  int traceScreenRay(NyraContext& rc, float x, float y) override;
  // The camera rays of the pixel on the image sampler's grid (see core/README.md), its own samples
  // only (a bucket's pixels also take their neighbours' under a filter that reaches past the pixel).
  void sampleImage(NyraContext& rc, OutputRegion* region, int x, int y, FragmentList& pixel) override;
  // How many pixels past its own a camera sample weighs in under the sequence's image filter:
  // ceil(radius - 0.5), at most kFilterReachMax; 0 without a filter.
  int filterReach();
  static constexpr int kFilterReachMax = 8;
  // The relative time and lens sample of the context's next camera sample (rc.cameraSample).
  void nextCameraSample(NyraContext& rc, double& time, float& u, float& v);
  // The camera ray of the image position (x, y) at the relative time of the frame's motion
  // interval with the lens sample (u, v), into the context's ray and distance interval; the
  // camera's weight of the ray multiplies weight. False when the camera makes no ray there.
  bool makeCameraRay(NyraContext& rc, double x, double y, double time, float u, float v, Color& weight);

  // The image size of the current sequence.
  int imageWidth() const { return imgWidth; }
  int imageHeight() const { return imgHeight; }
  // The image size a sequence asks for: its output options', else 640 x 480.
  static void outputSize(NyraSequenceData* sequence, int& width, int& height);
  // Whether the sequence's image size can be rendered: positive, and its frame buffer within the
  // lists' 32-bit pixel counts and the machine's memory. A size that cannot is refused with one
  // error line on the sequence's progress callback; renderImage renders nothing then.
  static bool imageSizeFits(NyraSequenceData* sequence);
  // Whether no plug-in has refused the sequence's render for a number that is not finite
  // (PluginNumbers, core/plugin_numbers.h); renderImage renders nothing once one has.
  static bool numbersFit(const NyraSequenceData* sequence) { return !sequence || !sequence->numbersRefused; }
  // The render threads of the current sequence (0 outside one).
  int renderThreadCount() const { return static_cast<int>(contexts.size()); }
  // On a render slave: the next renderImage renders the buckets the feed gives, not its own.
  void setBucketFeed(BucketFeed* feed) { bucketFeed = feed; }
  // On a render slave: the next frame's light-cache paths are those the feed asks for, and its
  // cache the client's (null: the slave builds its own).
  void setPathFeed(PathFeed* feed) { pathFeed = feed; }
  // The slaves that serve the image an engine renders now (0 outside one, or without slaves).
  int renderServers() const;
  // The frame's region of the image: [x0, x1) x [y0, y1) (the whole image outside a frame).
  void frameArea(int& x0, int& y0, int& x1, int& y1) const;
  // The region a frame record renders of an image of width x height: its render rectangle
  // (rLeft, rTop, rWidth, rHeight) clipped to the image, a width or height of 0 or less reaching
  // the image's far edge; the whole image without a record.
  static void frameArea(const NyraFrameData* frame, int width, int height, int& x0, int& y0, int& x1, int& y1);
  // The frame's regions as its buckets are laid out: the sequence's bucket order over the frame's
  // region of the image (the whole image when it has none), else squares of bucketSize (64 by
  // default) row by row. Empty outside a frame's image.
  std::vector<RegionRecord> frameRegions();
  // The thread manager the render threads run on.
  ThreadManager* renderThreads() { return threads(); }
  // The edits recorded while an interactive render runs; newInterface(EXT_COMMAND_QUEUE) answers it.
  SceneChangeQueue& commandQueue() { return sceneChanges; }

private:
  class BucketJob;
  class FilterSpill;
  // What a pixel's sampling left for its end: its fragments, the sum of its own samples' filter
  // weights and how many of its grid's cells it traced.
  struct PixelTaken {
    Fragment* total = nullptr;
    Fragment* front = nullptr;
    double sum = 1.0;
    int traced = 0, cells = 1;
  };
  // The pixel's camera samples, weighed by the filter, into its list (not yet divided by their
  // weights); each also weighed into the pixels of spill's bucket within the filter's reach. False
  // when the pixel has no fragments to sample into.
  bool samplePixel(NyraContext& rc, OutputRegion* region, int x, int y, FragmentList& pixel, FilterSpill* spill,
                   PixelTaken& taken);
  // The pixel's end: its own samples over their weights, and its colours (colour, alpha,
  // transparencies and colour channels) with the neighbours' weighed samples in spill, whose
  // weights and the pixel's own sum to all; then the colour mapping and the shown samples.
  void finishPixel(FragmentList& pixel, const PixelTaken& taken, Fragment* spill, double all);
  class QueueAccess : public CommandQueueInterface {
  public:
    explicit QueueAccess(NyraPluginRenderer& renderer) : renderer(renderer) {}
    PluginBase* getPlugin() override { return static_cast<NyraRenderer*>(&renderer); }
    CommandQueue* getCommandQueue() override { return &renderer.sceneChanges; }
    NyraPluginRenderer& renderer;
  };
  void forEachPlugin(void (*call)(NyraPluginInterface*, NyraRenderer*));
  // Whether the sequence's render was asked to stop (its progress callback's abort). The set-up's
  // walks then reach no more instances; the end's walks reach every instance, begun or not, as
  // they do after a set-up that failed part way.
  bool setupAborted();
  // As forEachPlugin, each instance after the instances its plug-in-valued parameters refer to; a
  // set-up walk: it stops once setupAborted.
  void forEachPluginReferencesFirst(void (*call)(NyraPluginInterface*, NyraRenderer*));
  // Every instance's interface of that id, in the plug-in manager's order; a set-up walk stops
  // once setupAborted.
  void forEachInterface(InterfaceID id, void (*call)(PluginInterface*, NyraRenderer*), bool setup = false);
  // The instances' parts of each interface, in the plug-in manager's order, gathered in one walk.
  std::vector<std::vector<PluginInterface*>> interfacesOf(std::initializer_list<InterfaceID> ids);
  ThreadManager* threads();
  // The bucket order's regions of the area into out; false when there is none or it refuses.
  bool orderedRegions(int x0, int y0, int x1, int y1, std::vector<RegionRecord>& out);
  // A cancel stopped the render, in whatever phase: "Rendering aborted", once a sequence (an
  // image stopped by it says so at its end, a render stopped between images at the sequence's).
  void noteAbort(ProgressCallback* progress);
  // A prepass that failed ends the image (answers 0); as an abort when a cancel stopped it.
  int prepassFailed(ProgressCallback* progress);
  // Ends a share of the frame's image: its slaves' jobs end and their rays count with the frame's.
  void endShare(std::unique_ptr<ClientShare>& share);

  // A channel of the sequence's table that the core writes a value into.
  struct DefaultChannel {
    int index, alias;
  };
  enum { kChannelZDepth = 117, kChannelNodeId = 116, kChannelBackground = 124, kChannelVelocity = 113 };

  PluginManager* pluginManager = nullptr;
  std::vector<NyraContext> contexts;
  bool abortLogged = false;  // this sequence's "Rendering aborted"
  // The image's channels (the sequence's output-channel table) and the camera's colour multiplier.
  std::vector<RegionChannelCallback*> outputChannels;
  std::vector<DefaultChannel> defaultChannels;
  // The colour channels that take shading's stored values (by their aliases and by their indices in
  // the table), and each render thread's store. Every sample clears and fills its thread's store: each store has a cache line
  // of its own, and its thread makes its entries at its first sample of the image, in the thread's
  // own heap memory rather than beside another thread's.
  std::vector<DefaultChannel> shadedChannels;
  std::vector<int> shadedAliases, shadedIndices;
  // The colour channels whose callbacks may give a colour for anti-aliasing (getColorContribution):
  // the adaptive samplers measure their first samples' spread as they do the colour's.
  struct AAChannel {
    int index;
    RegionChannelCallback* callback;
  };
  std::vector<AAChannel> aaChannels;
  struct alignas(kThreadSlotAlign) ThreadChannelStore {
    RenderChannelFragment fragment;
    bool made = false;
  };
  std::vector<ThreadChannelStore> shadingFragments;
  Color cameraMultiplier{1.0f, 1.0f, 1.0f};
  // The image's colour mapping (core/color_mapping.h), made at each image; null when it changes
  // no colour.
  std::unique_ptr<ImageColorMapping> imageMapping;
  // What the frame record camera's rays share (its pixel size among them), found at the frame's
  // start and its image's.
  CameraFrameBasis cameraBasis;
  int imgWidth = 0, imgHeight = 0;
  ThreadManager* ownThreads = nullptr;
  // The render's ray server when the sequence brings none (kept for the next sequence).
  std::unique_ptr<CoreRayServer> coreRayServer;
  BucketFeed* bucketFeed = nullptr;
  PathFeed* pathFeed = nullptr;
  // The slaves of the client sharing the frame's image, from the frame's start to its image.
  std::unique_ptr<ClientShare> frameShare;
  // The rays the slaves traced for the frame, as their finished jobs told them.
  uint64_t slaveRays = 0;
  // The NewGI mode record the sequence carries while it runs (NYRA_NEWGI_MODE).
  std::unique_ptr<NewGIModeRecord> newgiMode;
  // The scene light manager of sequences that bring none.
  std::unique_ptr<DefaultGlobalLightManager> sceneLights;
  // The scene modifiers of the running render, restored at its end.
  std::vector<PluginInterface*> sceneModifiers;
  std::atomic<int> stampCounter{0};
  // The records as the last sequence and frame began (renewRecords).
  const NyraSequenceData* begunSequence = nullptr;
  NyraSequenceData sequenceAsBegun;
  const NyraFrameData* begunFrame = nullptr;
  NyraFrameData frameAsBegun;
  // Whether the frame's plug-ins have been begun or its geometry handed over: a frame whose set-up
  // was cancelled before either ends without a walk over the instances.
  bool framePluginsBegun = false;
  SceneChangeQueue sceneChanges;
  QueueAccess queueAccess{*this};
};

// The global light manager: direct light and global illumination for shading points.
class NYRA_API NyraGlobalLightManager : public Plugin {
public:
  virtual void renderBegin(NyraRenderer*) {}
  virtual void renderEnd(NyraRenderer*) {}
  virtual void frameBegin(NyraRenderer*) {}
  virtual void frameEnd(NyraRenderer*) {}
  virtual void imageBegin(NyraRenderer*) {}
  virtual void imageEnd(NyraRenderer*) {}
  virtual Color evalLight(const NyraContext& rc, BRDFSampler& sampler) = 0;
  virtual Color evalDiffuse(const NyraContext& rc) = 0;
  virtual int isGatheringPoint(const NyraContext& rc) = 0;
  virtual Color getRayContribution(const NyraContext& rc) = 0;
};

// The core's light manager. evalLight is the direct light of the lights of the context's shading
// services (evalLightList), evalDiffuse the core's diffuse light and evalMatte the core's matte GI
// (NyraContext::evalMatte); the rest answers black, keeps no maps and saves none.
class NYRA_API DefaultGlobalLightManager : public NyraGlobalLightManager {
public:
  DefaultGlobalLightManager() = default;
  DefaultGlobalLightManager(const DefaultGlobalLightManager& other) = default;
  ~DefaultGlobalLightManager() override;

  Color evalLight(const NyraContext& rc, BRDFSampler& sampler) override;
  Color evalDiffuse(const NyraContext& rc) override;
  int isGatheringPoint(const NyraContext& rc) override;
  Color getRayContribution(const NyraContext& rc) override;
  virtual Color evalIndirect(NyraContext& rc, const Color& weight);
  virtual void evalMatte(NyraContext& rc, Color& unshadowed, Color& shadowed);
  virtual int saveIrradianceMap(int mode, const char* fileName, ProgressCallback* progress);
  virtual int resetIrradianceMap();
  virtual void getIrradianceMapInfo(int& samples, unsigned& bytes);
  virtual void resetPhotonMaps();
  virtual int saveCausticsPhotonMap(const char* fileName);
  virtual void getCausticsPhotonMapInfo(int& photons, unsigned& bytes);
  virtual int saveGlobalPhotonMap(const char* fileName);
  virtual void getGlobalPhotonMapInfo(int& photons, unsigned& bytes);
  virtual void resetLightCache();
  virtual int saveLightCache(const char* fileName);
  virtual void getLightCacheInfo(int& samples, unsigned& bytes);
};

NYRA_API DefaultGlobalLightManager* newDefaultGlobalLightManager();
NYRA_API void deleteDefaultGlobalLightManager(DefaultGlobalLightManager* manager);

// What the scene exporter writes: the instances of a plug-in manager.
class NYRA_API SceneInfoWithPlugMan {
public:
  SceneInfoWithPlugMan(PluginManager* manager, void* params, void* settings)
      : manager(manager), params(params), settings(settings) {}
  PluginManager* manager;
  void* params;
  void* settings;
};

// Writes every plug-in instance of a scene with every parameter value to a text file (the
// format is in core/README.md).
class NYRA_API NyraPluginsExporterBase {
public:
  virtual ~NyraPluginsExporterBase();
  // Writes the file; non-zero on success. The arguments are reserved (0, 0.0, 0.0, 0.0, 0).
  virtual int exportScene(int flags, double start, double end, double step, int reserved) = 0;

  // Null when the scene info or the file name is missing.
  static NyraPluginsExporterBase* newNyraPluginsExporter(SceneInfoWithPlugMan* info, const char* fileName,
                                                         int flags);
  static void deleteNyraPluginsExporter(NyraPluginsExporterBase* exporter);
};

// Starts the core once per process with the GUI handler (null: no windows); later calls answer
// 1 and change nothing until nyraDone.
NYRA_API int nyraInit(int flags, GUIHandler* guiHandler);
NYRA_API void nyraDone();
// The GUI handler the core was started with, or null.
NYRA_API GUIHandler* nyraGetGUIHandler();

}  // namespace NUtils
