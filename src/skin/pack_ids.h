#pragma once
// The pictures of the launcher's image pack, by id: what the window shows, what the skin
// generator draws and what the tests look for. Pictures that carry words come once per language,
// the Russian ones kRussianOffset above the English ones.

namespace orvalis::skin {

inline constexpr int kBackgroundImage = -1;  // the background window's picture
inline constexpr int kRussianOffset = 100;

// The language buttons: plain, then current (id + 1); one picture for both languages.
inline constexpr int kEnglishButtonImage = 50;
inline constexpr int kRussianButtonImage = 55;

// Full check and Start: disabled, normal (also pressed), pointer over (id, id + 1, id + 2).
inline constexpr int kFullCheckImage = 52;
inline constexpr int kStartImage = 57;

// The links: plain, pointer over (id, id + 1).
inline constexpr int kAccountLinkImage = 60;
inline constexpr int kShopLinkImage = 62;
inline constexpr int kWebsiteLinkImage = 64;

}  // namespace orvalis::skin
