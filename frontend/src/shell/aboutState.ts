import { ref } from "vue";
import { appConfig } from "../generated/appConfig";

/** Page-wide: set by the menu bar, cleared by the About dialog, read by App. Outlives view changes. */
export const aboutOpen = ref(false);

export const aboutInfo = Object.freeze({
  name: "衡镜",
  englishName: "Quandrel",
  version: appConfig.version,
  website: appConfig.websiteAddress,
});
