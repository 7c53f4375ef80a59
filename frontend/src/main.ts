// The shared style sheet comes first, so that a component's own rules win over the shared classes
// they refine (the About dialog's stacking and website section, for example).
import "./styles/index.css";
import { createApp } from "vue";
import App from "./App.vue";

createApp(App).mount("#app");
