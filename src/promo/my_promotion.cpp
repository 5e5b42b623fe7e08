#include "promo/my_promotion.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "engine/core/engine.h"
#include "engine/net/http.h"
#include "engine/platform/services.h"
#include "engine/render/renderer.h"
#include "engine/res/remote_media.h"
#include "engine/scene/game_object.h"
#include "engine/seq/seq.h"
#include "engine/ui/graphics.h"

namespace vellora {

// ---------------------------------------------------------------- parsing

bool ParsePromoList(const std::string& text, std::vector<CrossEntry>& out) {
  out.clear();
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array() || doc.empty()) return false;
  std::vector<CrossEntry> list;
  for (const auto& it : doc) {
    if (!it.is_object()) return false;
    auto str = [&](const char* k, std::string& dst) {
      auto f = it.find(k);
      if (f == it.end() || !f->is_string()) return false;
      dst = f->get<std::string>();
      return true;
    };
    CrossEntry e;
    if (!str("AdCode", e.code) || !str("ImageLink", e.image) || !str("Android", e.android) || !str("iOS", e.ios))
      return false;
    list.push_back(std::move(e));
  }
  out = std::move(list);
  return true;
}

namespace {

// A small XML reader for the one feed shape we need: elements, text, CDATA,
// comments and the five named entities plus numeric ones. No DTDs, no
// external entities: the feed is outside input.
struct XNode {
  std::string name, text;
  std::vector<XNode> kids;
  const XNode* Child(const std::string& n) const {
    for (const auto& k : kids)
      if (k.name == n) return &k;
    return nullptr;
  }
};

void AppendUtf8(std::string& s, unsigned long cp) {
  if (cp < 0x80) s += char(cp);
  else if (cp < 0x800) { s += char(0xC0 | (cp >> 6)); s += char(0x80 | (cp & 0x3F)); }
  else if (cp < 0x10000) { s += char(0xE0 | (cp >> 12)); s += char(0x80 | ((cp >> 6) & 0x3F)); s += char(0x80 | (cp & 0x3F)); }
  else if (cp < 0x110000) { s += char(0xF0 | (cp >> 18)); s += char(0x80 | ((cp >> 12) & 0x3F)); s += char(0x80 | ((cp >> 6) & 0x3F)); s += char(0x80 | (cp & 0x3F)); }
}

class XmlReader {
 public:
  explicit XmlReader(const std::string& s) : s_(s) {}
  bool Document(XNode& root) {
    for (;;) {
      SkipSpace();
      if (p_ >= s_.size()) return !root.kids.empty();
      if (s_.compare(p_, 2, "<?") == 0) { if (!SkipPast("?>")) return false; continue; }
      if (s_.compare(p_, 4, "<!--") == 0) { if (!SkipPast("-->")) return false; continue; }
      if (s_.compare(p_, 2, "<!") == 0) return false;  // no DOCTYPE
      if (s_[p_] != '<' || !root.kids.empty()) return false;
      XNode n;
      if (!Element(n, 0)) return false;
      root.kids.push_back(std::move(n));
    }
  }

 private:
  static constexpr int kMaxDepth = 64;
  void SkipSpace() { while (p_ < s_.size() && std::isspace((unsigned char)s_[p_])) ++p_; }
  bool SkipPast(const char* end) {
    size_t e = s_.find(end, p_);
    if (e == std::string::npos) return false;
    p_ = e + std::strlen(end);
    return true;
  }
  static bool NameChar(char c) { return std::isalnum((unsigned char)c) || c == ':' || c == '_' || c == '-' || c == '.'; }
  bool Name(std::string& n) {
    size_t b = p_;
    while (p_ < s_.size() && NameChar(s_[p_])) ++p_;
    n.assign(s_, b, p_ - b);
    return !n.empty();
  }
  bool Decode(size_t b, size_t e, std::string& out) {
    for (size_t i = b; i < e; ++i) {
      if (s_[i] != '&') { out += s_[i]; continue; }
      size_t semi = s_.find(';', i);
      if (semi == std::string::npos || semi >= e || semi - i > 12) return false;
      std::string ent = s_.substr(i + 1, semi - i - 1);
      if (ent == "amp") out += '&';
      else if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (ent.size() > 1 && ent[0] == '#') {
        char* endp = nullptr;
        unsigned long cp = ent[1] == 'x' ? std::strtoul(ent.c_str() + 2, &endp, 16) : std::strtoul(ent.c_str() + 1, &endp, 10);
        if (!endp || *endp || cp == 0 || cp > 0x10FFFF) return false;
        AppendUtf8(out, cp);
      } else return false;
      i = semi;
    }
    return true;
  }
  bool Element(XNode& n, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // '<'
    if (!Name(n.name)) return false;
    // Attributes are skipped (quoted values may hold '>').
    for (;;) {
      SkipSpace();
      if (p_ >= s_.size()) return false;
      if (s_.compare(p_, 2, "/>") == 0) { p_ += 2; return true; }
      if (s_[p_] == '>') { ++p_; break; }
      std::string an;
      if (!Name(an)) return false;
      SkipSpace();
      if (p_ >= s_.size() || s_[p_] != '=') return false;
      ++p_;
      SkipSpace();
      if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) return false;
      size_t e = s_.find(s_[p_], p_ + 1);
      if (e == std::string::npos) return false;
      p_ = e + 1;
    }
    for (;;) {
      size_t lt = s_.find('<', p_);
      if (lt == std::string::npos) return false;
      if (!Decode(p_, lt, n.text)) return false;
      p_ = lt;
      if (s_.compare(p_, 9, "<![CDATA[") == 0) {
        size_t e = s_.find("]]>", p_ + 9);
        if (e == std::string::npos) return false;
        n.text.append(s_, p_ + 9, e - p_ - 9);
        p_ = e + 3;
      } else if (s_.compare(p_, 4, "<!--") == 0) {
        if (!SkipPast("-->")) return false;
      } else if (s_.compare(p_, 2, "<?") == 0) {
        if (!SkipPast("?>")) return false;
      } else if (s_.compare(p_, 2, "</") == 0) {
        p_ += 2;
        std::string close;
        if (!Name(close) || close != n.name) return false;
        SkipSpace();
        if (p_ >= s_.size() || s_[p_] != '>') return false;
        ++p_;
        return true;
      } else if (s_.compare(p_, 2, "<!") == 0) {
        return false;
      } else {
        XNode k;
        if (!Element(k, depth + 1)) return false;
        n.kids.push_back(std::move(k));
      }
    }
  }
  const std::string& s_;
  size_t p_ = 0;
};

}  // namespace

std::string ThumbFromDescription(const std::string& d) {
  size_t src = d.find("src=");
  size_t end = d.find("?resize=150");
  if (src == std::string::npos || end == std::string::npos) return {};
  size_t start = src + 4 + 1;  // past "src=" and its opening quote
  if (end <= start) return {};
  return d.substr(start, end - start);
}

bool ParseNewsFeed(const std::string& text, std::vector<NewsArticle>& out) {
  out.clear();
  XNode root;
  if (!XmlReader(text).Document(root)) return false;
  const XNode* rss = root.Child("rss");
  const XNode* channel = rss ? rss->Child("channel") : nullptr;
  if (!channel) return false;
  std::vector<NewsArticle> list;
  for (const auto& it : channel->kids) {
    if (it.name != "item") continue;
    const XNode* t = it.Child("title");
    const XNode* l = it.Child("link");
    const XNode* d = it.Child("description");
    if (!t || !l || !d) return false;
    list.push_back({t->text, l->text, ThumbFromDescription(d->text)});
  }
  if (list.empty()) return false;
  out = std::move(list);
  return true;
}

// ---------------------------------------------------------------- MyPromotion

void MyPromotion::Start() {
  StartSequence("GetCrossData", GetCrossData());
  StartSequence("GetNewsData", GetNewsData());
}

ve::Seq MyPromotion::GetCrossData() {
  ve::ScopeGuard done([this] { cross_done_ = true; });
  ve::Net* net = engine().Get<ve::Net>();
  if (!net) co_return;
  ve::HttpRequest req = net->GetText(MyUtils::settings().promo_url);
  co_await req;
  std::vector<CrossEntry> list;
  if (!req.Succeeded() || !ParsePromoList(req.Text(), list)) {
    engine().log().Warn("MyPromotion: game list unavailable: " + (req.Succeeded() ? std::string("bad list") : req.Error()));
    co_return;
  }
  for (auto& e : list) {
    _CRAdCode.push_back(std::move(e.code));
    _CRThumbLink.push_back(std::move(e.image));
    _CRAndroid.push_back(std::move(e.android));
    _CRiOS.push_back(std::move(e.ios));
  }
  _CRPhotos.assign(_CRAdCode.size(), nullptr);
  _initedCross = true;
  // A saved index from a longer list (or a corrupt value) starts over.
  int saved = MyUtils::GetSaveInt(_CRKeyShow, 0);
  _ShowCRCount = saved < 0 ? 0 : ReCheckTheShowCount(saved, int(_CRAdCode.size()));
  LoadPhotoForNextCross();
}

ve::Seq MyPromotion::GetNewsData() {
  ve::ScopeGuard done([this] { news_done_ = true; });
  _NewsTitles.clear();
  _NewsLinks.clear();
  _NewsThumbs.clear();
  ve::Net* net = engine().Get<ve::Net>();
  if (!net) co_return;
  ve::HttpRequest req = net->GetText(MyUtils::settings().news_url);
  co_await req;
  std::vector<NewsArticle> list;
  if (!req.Succeeded() || !ParseNewsFeed(req.Text(), list)) {
    engine().log().Warn("MyPromotion: news unavailable: " + (req.Succeeded() ? std::string("bad feed") : req.Error()));
    co_return;
  }
  for (auto& a : list) {
    _NewsTitles.push_back(std::move(a.title));
    _NewsLinks.push_back(std::move(a.link));
    _NewsThumbs.push_back(std::move(a.thumb));
  }
  _NewsPhotos.assign(_NewsTitles.size(), nullptr);
  _initedNews = true;
}

void MyPromotion::LoadPhotoForNextCross() {
  const int k = _ShowCRCount;
  if (k < 0 || k >= int(_CRPhotos.size())) return;
  _CRPhotos[k] = nullptr;
  if (_CRThumbLink[k].size() >= 6)
    StartSequence("LoadPhoto" + std::to_string(++load_seq_), LoadPhoto(_CRThumbLink[k], false, k));
}

void MyPromotion::LoadPhotoForNextNews() {
  const int k = _ShowNewsCount;
  if (k < 0 || k >= int(_NewsPhotos.size())) return;
  _NewsPhotos[k] = nullptr;
  if (_NewsThumbs[k].size() >= 6)
    StartSequence("LoadPhoto" + std::to_string(++load_seq_), LoadPhoto(_NewsThumbs[k], true, k));
}

ve::Seq MyPromotion::LoadPhoto(std::string url, bool news, int k) {
  ++photo_loads_;
  ve::ScopeGuard done([this] { --photo_loads_; });
  ve::Net* net = engine().Get<ve::Net>();
  ve::Renderer* renderer = engine().Get<ve::Renderer>();
  if (!net || !renderer) co_return;
  // Only web addresses: the list and feed are outside input.
  if (!ve::IsOpenableLink(url)) co_return;
  ve::HttpRequest req = net->GetBytes(MyUtils::settings().Rebase(url));
  co_await req;
  auto tex = req.Succeeded() ? ve::PictureFromRequest(*renderer, req) : nullptr;
  if (!tex) co_return;
  // Stored under the entry it was started for, even if the index moved on.
  auto& photos = news ? _NewsPhotos : _CRPhotos;
  if (k < int(photos.size())) photos[k] = std::move(tex);
}

void MyPromotion::CallToShowPromotion(MyAd& theAd) {
  const int c = allShowCount;
  const bool gameSlot = c >= 1 && c % 3 == 0;
  if (!gameSlot && _initedNews) {
    const int k = _ShowNewsCount;
    if (!_NewsTitles[k].empty() && !_NewsLinks[k].empty()) theAd.ShowTheNews(_NewsPhotos[k], _NewsTitles[k], _NewsLinks[k]);
    _ShowNewsCount = ReCheckTheShowCount(k + 1, int(_NewsTitles.size()));
    LoadPhotoForNextNews();
  } else if (gameSlot && _initedCross) {
    const int k = _ShowCRCount;
#ifdef __ANDROID__
    const std::string& link = _CRAndroid[k];
#else
    const std::string& link = _CRiOS[k];
#endif
    theAd.ShowTheCross(_CRPhotos[k], link);
    _ShowCRCount = ReCheckTheShowCount(k + 1, int(_CRAdCode.size()));
    MyUtils::UpdateSaveInt(_CRKeyShow, _ShowCRCount);
    LoadPhotoForNextCross();
  }
  ++allShowCount;
}

// ---------------------------------------------------------------- MyAd

void MyAd::OnEnable() {
  iHaveLink = false;
  if (_BannerGame) _BannerGame->SetActive(false);
  if (_BannerNews) _BannerNews->SetActive(false);
  if (_BannerNote) _BannerNote->gameObject().SetActive(false);
  // Ask on the first frame the view is really up: a screen built visible and
  // hidden in the same frame (the hub's pages) must not use up an item.
  ask_pending_ = true;
}

void MyAd::Update() {
  if (!ask_pending_) return;
  ask_pending_ = false;
  if (ve::GameObject* o = engine().Find(MyCommon::_PromoObjectName))
    if (auto* p = o->GetComponent<MyPromotion>()) p->CallToShowPromotion(*this);
}

void MyAd::ShowTheCross(const std::shared_ptr<ve::Texture>& thePhoto, const std::string& theLink) {
  if (_BannerGame) _BannerGame->SetActive(true);
  if (_BannerNote) {
    _BannerNote->gameObject().SetActive(true);
    _BannerNote->SetText("FREE MELOPA GAME");
  }
  if (_GamePicture) {
    if (thePhoto) _GamePicture->SetTexture(thePhoto);
    _GamePicture->color = ve::kWhite;  // a picture is shown as made, never tinted
    _GamePicture->gameObject().SetActive(_GamePicture->texture != nullptr);
  }
  myURL = theLink;
  iHaveLink = true;
}

void MyAd::ShowTheNews(const std::shared_ptr<ve::Texture>& thePhoto, const std::string& theTit,
                       const std::string& theLink) {
  if (_BannerNews) _BannerNews->SetActive(true);
  if (_BannerNote) {
    _BannerNote->gameObject().SetActive(true);
    _BannerNote->SetText("MELOPA NEWS");
  }
  if (_NewsThumb) {
    if (thePhoto) _NewsThumb->SetTexture(thePhoto);
    // Without a picture the frame's sign shows, not an empty white square.
    _NewsThumb->gameObject().SetActive(_NewsThumb->texture != nullptr);
  }
  if (_NewsTitls) _NewsTitls->SetText(theTit);
  myURL = theLink;
  iHaveLink = true;
}

void MyAd::pickMe() {
  if (!iHaveLink || myURL.size() <= 10) return;
  auto* svc = engine().Get<ve::Services>();
  if (!svc || !svc->links) return;
#if defined(__ANDROID__) || defined(VELLORA_IOS)
  constexpr bool kOnDevice = true;
#else
  constexpr bool kOnDevice = false;
#endif
  // Links refuses anything but http/https, so a feed cannot open other schemes.
  if (kOnDevice && myURL.compare(0, kMakerSite.size(), kMakerSite) == 0) svc->links->OpenInApp(myURL);
  else svc->links->OpenExternal(myURL);
}

}  // namespace vellora
