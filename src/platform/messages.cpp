/*
 * Turns error codes from errno, the expat XML reader and libzip into fixed Chinese texts. Each
 * translator is a switch over the known codes, with a fallback that puts the number into a generic
 * text, so an unknown code still yields a message. The zip_error_t overload adds the
 * operating-system text a zip error carries, and the archive and file variants only fetch that
 * error object first. exception_text reduces any exception to one of the two constants declared in
 * the header.
 */
#include "platform/messages.h"

#include <expat.h>
#include <zip.h>
#include <cerrno>
#include <new>
#include <stdexcept>

namespace qd::platform {

namespace {

// The operating system's error numbers in our words. These are the texts of the C library's own
// Chinese translation, held here so that they do not depend on which translations and locales the
// machine has installed: every message a user sees is Chinese.
const char* errno_text(int errnum) {
  // Codes without a text give nullptr, so os_error_text can choose the numbered fallback.
  switch (errnum) {
    case EPERM:
      return "不允许的操作";
    case ENOENT:
      return "没有那个文件或目录";
    case ESRCH:
      return "没有那个进程";
    case EINTR:
      return "被中断的系统调用";
    case EIO:
      return "输入/输出错误";
    case ENXIO:
      return "没有那个设备或地址";
    case E2BIG:
      return "参数列表过长";
    case ENOEXEC:
      return "可执行文件格式错误";
    case EBADF:
      return "错误的文件描述符";
    case ECHILD:
      return "没有子进程";
    case EAGAIN:
      return "资源暂时不可用";
    case ENOMEM:
      return "无法分配内存";
    case EACCES:
      return "权限不够";
    case EFAULT:
      return "错误的地址";
    case ENOTBLK:
      return "需要块设备";
    case EBUSY:
      return "设备或资源忙";
    case EEXIST:
      return "文件已存在";
    case EXDEV:
      return "无效的跨设备链接";
    case ENODEV:
      return "没有那个设备";
    case ENOTDIR:
      return "不是目录";
    case EISDIR:
      return "是一个目录";
    case EINVAL:
      return "无效的参数";
    case ENFILE:
      return "系统中打开的文件过多";
    case EMFILE:
      return "打开的文件过多";
    case ENOTTY:
      return "对设备不适当的 ioctl 操作";
    case ETXTBSY:
      return "文本文件忙";
    case EFBIG:
      return "文件过大";
    case ENOSPC:
      return "设备上没有空间";
    case ESPIPE:
      return "非法 seek 操作";
    case EROFS:
      return "只读文件系统";
    case EMLINK:
      return "过多的链接";
    case EPIPE:
      return "断开的管道";
    case EDEADLK:
      return "已避免资源死锁";
    case ENAMETOOLONG:
      return "文件名过长";
    case ENOLCK:
      return "没有可用的锁";
    case ENOSYS:
      return "函数未实现";
    case ENOTEMPTY:
      return "目录非空";
    case ELOOP:
      return "符号连接的层数过多";
    case EOVERFLOW:
      return "对已定义的数据类型来说值过大";
    case EILSEQ:
      return "无效或不完整的多字节字符或宽字符";
    case EOPNOTSUPP:
      return "不支持的操作";
    case ETIMEDOUT:
      return "连接超时";
    case ECONNREFUSED:
      return "拒绝连接";
    case ESTALE:
      return "过旧的文件句柄";
    case EDQUOT:
      return "超出磁盘限额";
    case ECANCELED:
      return "操作已取消";
    case ENOMEDIUM:
      return "找不到介质";
    case EREMOTEIO:
      return "远程 I/O 错误";
    default:
      return nullptr;
  }
}

}  // namespace

// A code with no text, for example 9999, gives "系统错误（错误号 9999）"; 0 and negative numbers take the
// same fallback.
std::string os_error_text(int errnum) {
  if (const char* text = errno_text(errnum)) return text;
  return "系统错误（错误号 " + std::to_string(errnum) + "）";
}

// The target is inserted as given, so callers choose how it is named.
std::string write_error_text(const std::string& target, int errnum) {
  return "无法写入" + target + "：" + os_error_text(errnum);
}

const char* exception_text(const std::exception& e) {
  // dynamic_cast checks the dynamic type through the base reference, so std::bad_array_new_length,
  // derived from std::bad_alloc, counts as out of memory too. Every other exception, including
  // other logic errors, gives kStoppedUnexpectedly. Both results are constants with static
  // lifetime.
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
    return kOutOfMemory;
  return kStoppedUnexpectedly;
}

std::string xml_error_text(int code) {
  // The switch has no default, so a value outside the listed enumerators falls through to the
  // numbered text: code 99 gives "XML 格式错误（代码 99）". XML_ERROR_NONE has a text of its own and does
  // not fall through.
  switch (static_cast<XML_Error>(code)) {
    case XML_ERROR_NONE:
      return "无错误";
    case XML_ERROR_NO_MEMORY:
      return "内存不足";
    case XML_ERROR_SYNTAX:
      return "语法错误";
    case XML_ERROR_NO_ELEMENTS:
      return "没有找到元素";
    case XML_ERROR_INVALID_TOKEN:
      return "格式不正确（无效的标记）";
    case XML_ERROR_UNCLOSED_TOKEN:
      return "标记未结束";
    case XML_ERROR_PARTIAL_CHAR:
      return "字符不完整";
    case XML_ERROR_TAG_MISMATCH:
      return "标签不匹配";
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
      return "属性重复";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
      return "文档元素之后有多余内容";
    case XML_ERROR_PARAM_ENTITY_REF:
      return "不允许的参数实体引用";
    case XML_ERROR_UNDEFINED_ENTITY:
      return "未定义的实体";
    case XML_ERROR_RECURSIVE_ENTITY_REF:
      return "递归的实体引用";
    case XML_ERROR_ASYNC_ENTITY:
      return "实体不同步";
    case XML_ERROR_BAD_CHAR_REF:
      return "引用了无效的字符编号";
    case XML_ERROR_BINARY_ENTITY_REF:
      return "引用了二进制实体";
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
      return "属性中引用了外部实体";
    case XML_ERROR_MISPLACED_XML_PI:
      return "XML 声明不在文档开头";
    case XML_ERROR_UNKNOWN_ENCODING:
      return "未知的编码";
    case XML_ERROR_INCORRECT_ENCODING:
      return "XML 声明中的编码不正确";
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
      return "CDATA 段未结束";
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
      return "处理外部实体引用时出错";
    case XML_ERROR_NOT_STANDALONE:
      return "文档不是独立文档";
    case XML_ERROR_UNEXPECTED_STATE:
      return "解析器状态异常";
    case XML_ERROR_ENTITY_DECLARED_IN_PE:
      return "参数实体中声明了实体";
    case XML_ERROR_FEATURE_REQUIRES_XML_DTD:
      return "所需功能未启用（DTD）";
    case XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING:
      return "解析开始后不能更改设置";
    case XML_ERROR_UNBOUND_PREFIX:
      return "未声明的命名空间前缀";
    case XML_ERROR_UNDECLARING_PREFIX:
      return "不能取消命名空间前缀的声明";
    case XML_ERROR_INCOMPLETE_PE:
      return "参数实体不完整";
    case XML_ERROR_XML_DECL:
      return "XML 声明格式不正确";
    case XML_ERROR_TEXT_DECL:
      return "文本声明格式不正确";
    case XML_ERROR_PUBLICID:
      return "公共标识符中有非法字符";
    case XML_ERROR_SUSPENDED:
      return "解析器已暂停";
    case XML_ERROR_NOT_SUSPENDED:
      return "解析器未暂停";
    case XML_ERROR_ABORTED:
      return "解析已中止";
    case XML_ERROR_FINISHED:
      return "解析已结束";
    case XML_ERROR_SUSPEND_PE:
      return "不能在参数实体中暂停";
    case XML_ERROR_RESERVED_PREFIX_XML:
      return "保留前缀 xml 用法错误";
    case XML_ERROR_RESERVED_PREFIX_XMLNS:
      return "保留前缀 xmlns 不能声明或取消声明";
    case XML_ERROR_RESERVED_NAMESPACE_URI:
      return "保留的命名空间地址用法错误";
    case XML_ERROR_INVALID_ARGUMENT:
      return "解析参数无效";
    case XML_ERROR_NO_BUFFER:
      return "解析缓冲区不可用";
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
      return "实体展开超过安全上限";
  }
  return "XML 格式错误（代码 " + std::to_string(code) + "）";
}

std::string zip_error_text(int zip_code) {
  // The same pattern as the XML translator: a code not listed, for example 99, gives "压缩包错误（代码
  // 99）".
  switch (zip_code) {
    case ZIP_ER_OK:
      return "无错误";
    case ZIP_ER_MULTIDISK:
      return "不支持分卷压缩包";
    case ZIP_ER_RENAME:
      return "临时文件改名失败";
    case ZIP_ER_CLOSE:
      return "关闭压缩包失败";
    case ZIP_ER_SEEK:
      return "定位文件失败";
    case ZIP_ER_READ:
      return "读取文件失败";
    case ZIP_ER_WRITE:
      return "写入文件失败";
    case ZIP_ER_CRC:
      return "压缩包条目校验和错误";
    case ZIP_ER_ZIPCLOSED:
      return "压缩包已关闭";
    case ZIP_ER_NOENT:
      return "压缩包中没有该条目";
    case ZIP_ER_EXISTS:
      return "压缩包中已有同名条目";
    case ZIP_ER_OPEN:
      return "无法打开文件";
    case ZIP_ER_TMPOPEN:
      return "无法创建临时文件";
    case ZIP_ER_ZLIB:
      return "压缩数据损坏，无法解压";
    case ZIP_ER_MEMORY:
      return "内存不足";
    case ZIP_ER_CHANGED:
      return "压缩包条目已被改动";
    case ZIP_ER_COMPNOTSUPP:
      return "压缩包条目使用了不支持的压缩方法";
    case ZIP_ER_EOF:
      return "压缩包意外结束";
    case ZIP_ER_INVAL:
      return "压缩包操作参数无效";
    case ZIP_ER_NOZIP:
      return "文件不是压缩包";
    case ZIP_ER_INTERNAL:
      return "压缩包处理内部错误";
    case ZIP_ER_INCONS:
      return "压缩包结构不一致";
    case ZIP_ER_REMOVE:
      return "无法删除文件";
    case ZIP_ER_DELETED:
      return "压缩包条目已被删除";
    case ZIP_ER_ENCRNOTSUPP:
      return "压缩包条目使用了不支持的加密方法";
    case ZIP_ER_RDONLY:
      return "压缩包只读";
    case ZIP_ER_NOPASSWD:
      return "压缩包条目已加密，未提供密码";
    case ZIP_ER_WRONGPASSWD:
      return "压缩包密码错误";
    case ZIP_ER_OPNOTSUPP:
      return "压缩包不支持该操作";
    case ZIP_ER_INUSE:
      return "压缩包资源仍在使用";
    case ZIP_ER_TELL:
      return "读取文件位置失败";
    case ZIP_ER_COMPRESSED_DATA:
      return "压缩数据无效";
    case ZIP_ER_CANCELLED:
      return "操作已取消";
  }
  return "压缩包错误（代码 " + std::to_string(zip_code) + "）";
}

std::string zip_error_text(const zip_error_t* error) {
  // The accessors take a non-const pointer but only read.
  auto* e = const_cast<zip_error_t*>(error);
  std::string text = zip_error_text(zip_error_code_zip(e));
  // The system text is added only for ZIP_ET_SYS errors with a nonzero system code; for example
  // ZIP_ER_OPEN with ENOENT gives "无法打开文件：没有那个文件或目录". Errors of other system types get the zip
  // text alone.
  if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
    text += "：" + os_error_text(zip_error_code_system(e));
  return text;
}

std::string zip_archive_error_text(zip_t* archive) {
  // The text is built from the last error recorded on the archive.
  return zip_error_text(zip_get_error(archive));
}

std::string zip_file_error_text(zip_file_t* file) {
  // The text is built from the last error recorded on the opened entry, which is kept apart from
  // its archive's error.
  return zip_error_text(zip_file_get_error(file));
}

std::string missing_file_text(const std::string& path) {
  return "找不到文件：" + path;
}

}  // namespace qd::platform
