// The site's own Eleventy configuration, with one more template: the posts
// of its "posts" collection, as Eleventy publishes them, and the settings of
// its metadata data file, read by stage-site.py.
import { pathToFileURL } from "node:url";

const site = process.env.PELMORA_SITE_CONFIG
  ? await import(pathToFileURL(process.env.PELMORA_SITE_CONFIG).href)
  : {};

export const config = site.config;

function listing(data) {
  // The feed plugin's own filter where the site has it: it adds the site's
  // path prefix before resolving against the base.
  const absolute = (url, base) =>
    this.htmlBaseUrl ? this.htmlBaseUrl(url, base) : new URL(url, base).href;
  const metadata = data.metadata ?? {};
  const base = process.env.PELMORA_STAGE_BASE || metadata.url || "";
  return JSON.stringify({
    base,
    title: metadata.title,
    description: metadata.description,
    author: metadata.author,
    email: metadata.email,
    // Links as the feed plugin writes them: the page's URL resolved against
    // the base address, percent-encoded by the URL parser.
    posts: (data.collections.posts ?? []).map((post) => ({
      title: post.data.title,
      url: base ? absolute(post.url, process.env.PELMORA_STAGE_BASE || metadata.base || base) : post.url,
      date: post.date.toISOString(),
      description: post.data.description,
      summary: post.content,
    })),
  });
}

export default async function (eleventyConfig) {
  const result = typeof site.default === "function" ? await site.default(eleventyConfig) : undefined;
  eleventyConfig.addTemplate("pelmora-stage.11ty.js", {
    data: {
      permalink: "/pelmora-stage.json",
      eleventyExcludeFromCollections: true,
      eleventyImport: { collections: ["posts"] },
    },
    render(data) {
      return listing.call(this, data);
    },
  });
  return result;
}
