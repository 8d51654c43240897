#pragma once
// The addresses the link buttons open: the build's defaults (resources/links.txt), overlaid by
// the ones an operator binds into the launcher with `packsmith links`.

#include <map>
#include <string>

#include "platform/resources.h"

namespace orvalis::shell {

// The resource that carries the bound addresses: raw data, one "<button>\t<address>" per line.
inline constexpr const char* kLinksResourceName = "LINKS";

// A link button an operator can bind, the word that names it on packsmith's command line, and
// the button as the player sees it.
struct BindableLink {
  const char* button;
  const char* option;
  const char* looks;
};
inline constexpr BindableLink kBindableLinks[] = {
    {"WebsiteBtn", "website", "the Website button"},
    {"AccountBtn", "account", "the Account button"},
    {"ShopBtn", "shop", "the Shop button"},
    {"DiscordBtn", "discord", "the round button with a speech bubble"},
    {"FacebookBtn", "facebook", "the round button with a play triangle"},
    {"InstagramBtn", "instagram", "the round button with a paper plane"},
};

// Button name → address.
using LinkTable = std::map<std::string, std::string>;

// Reads "<button>\t<address>" lines; empty lines and lines starting with "#" are skipped.
LinkTable ParseLinkTable(const std::string& text);
std::string FormatLinkTable(const LinkTable& links);

// The addresses fixed when the launcher was built.
const LinkTable& BuiltInLinks();

// What `archive`'s launcher opens: the built-in addresses, each replaced by the bound one.
LinkTable LauncherLinks(const platform::ResourceArchive& archive);

}  // namespace orvalis::shell
