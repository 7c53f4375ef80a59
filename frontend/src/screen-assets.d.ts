// Asset paths (scripts, then style sheets) of each lazily loaded screen, filled in by the build.
declare module "virtual:screen-assets" {
  const assets: Record<string, string[]>;
  export default assets;
}
