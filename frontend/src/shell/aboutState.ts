import { ref } from "vue";
// The one configuration file the back end is built from too.
import appConfig from "../../../config/app.json";

/** Page-wide: set by the menu bar, cleared by the About dialog, read by App. Outlives view changes. */
export const aboutOpen = ref(false);

export const aboutInfo = Object.freeze({
  name: "衡镜",
  englishName: "Quandrel",
  version: appConfig.version,
  website: appConfig.website,
});
