// Generated from config/app.json by config/generate.cmake; do not edit.
export const appConfig = {
  productName: "衡镜",
  version: "0.6.5",
  identifier: "com.larkspire.desktop",
  packageName: "quandrel",
  description: "衡镜 - 本地文件对比与表格工作台",
  websiteAddress: "https://quandrel.example/",
  window: {
    label: "main",
    title: "衡镜 · Quandrel",
    width: 1500,
    height: 940,
    minWidth: 1050,
    minHeight: 650,
  },
} as const;
