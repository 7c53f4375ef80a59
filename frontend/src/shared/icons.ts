// The line icons the screens draw (24-unit view box, no fill, current colour, round stroke).
export {
  ArrowLeftRight,
  Check,
  ChevronDown,
  ChevronsDown,
  ChevronsUp,
  ChevronUp,
  Download,
  FileSpreadsheet,
  FolderOpen,
  Redo2,
  RefreshCw,
  Save,
  Search,
  Settings2,
  SlidersHorizontal,
  Square,
  Undo2,
  X,
  createLucideIcon as createIcon,
} from "lucide-vue-next";
export type { LucideIcon as Icon, IconNode } from "lucide-vue-next";
