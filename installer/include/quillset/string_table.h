// Texts of the installer's string table that the operations write, by their ids.
#pragma once

#include <string_view>

inline constexpr std::string_view IDS_CLOSE_PROCESS = "关闭进程";                                  // 153
inline constexpr std::string_view IDS_FAILED = "失败";                                             // 154
inline constexpr std::string_view IDS_EXTRACTING = "正在解压";                                     // 155
inline constexpr std::string_view IDS_EXTRACT = "解压";                                            // 156
inline constexpr std::string_view IDS_REMOVE_ICON_CACHE = "去除图标缓存文件";                      // 158
inline constexpr std::string_view IDS_HIDDEN_ATTRIBUTE_FAILED = "隐藏属性失败";                    // 159
inline constexpr std::string_view IDS_COPYING = "正在复制";                                        // 160
inline constexpr std::string_view IDS_COPY_INSTALLER_FAILED = "复制安装程序失败";                  // 161
inline constexpr std::string_view IDS_COPY_HELP_FAILED = "复制使用帮助手册.chm失败";               // 162
inline constexpr std::string_view IDS_CREATING_SHORTCUTS = "正在创建快捷方式";                     // 163
inline constexpr std::string_view IDS_CREATE_SHORTCUTS_FAILED = "创建快捷方式失败";                // 164
inline constexpr std::string_view IDS_WRITING_REGISTRY = "正在写注册表";                           // 165
inline constexpr std::string_view IDS_WRITE_DIRECTORY_FAILED = "向注册表中写tonelqx安装目录失败";  // 166
inline constexpr std::string_view IDS_WRITE_REGISTRY_FAILED = "写注册表失败";                      // 167
inline constexpr std::string_view IDS_REGISTER = "注册";                                           // 168
inline constexpr std::string_view IDS_REGISTERING_SERVICES = "正在注册服务";                       // 169
inline constexpr std::string_view IDS_WRITING_VERSION = "正在写版本信息";                          // 170
inline constexpr std::string_view IDS_UNREGISTERING_SERVICES = "正在注销服务";                     // 172
inline constexpr std::string_view IDS_DELETING_SHORTCUTS = "正在删除快捷方式";                     // 173
inline constexpr std::string_view IDS_DELETING_PROGRAM_FILES = "正在删除程序文件";                 // 174
inline constexpr std::string_view IDS_DELETING_REGISTRY = "正在删除注册表";                        // 175
inline constexpr std::string_view IDS_SET_JAVA_FAILED = "设置Java路径失败";                        // 201
inline constexpr std::string_view IDS_UNKNOWN_PATH_VALUE = "未知的系统PATH变量值";                 // 202

// Lines of this installer's own refusals of unsafe package contents.
inline constexpr std::string_view kTextPathOutsideInstallDir = "路径不在安装目录内, 已拒绝: ";
inline constexpr std::string_view kTextEntryOutsideTarget = "压缩包条目越出目标文件夹, 已拒绝: ";
inline constexpr std::string_view kTextLinkOutsideFolder = "快捷方式不在桌面或开始菜单文件夹内, 已拒绝: ";
// The user's own file at a link's name: it stays, and the link is not made, or not removed.
inline constexpr std::string_view kTextLinkNameTaken = "快捷方式位置已有同名文件, 保留原文件, 未创建快捷方式: ";
inline constexpr std::string_view kTextNotAProductLink = "不是本产品的快捷方式, 未删除: ";
inline constexpr std::string_view kTextFileUnreadable = "无法读取文件, 未作修改: ";
inline constexpr std::string_view kTextNotAProductFolder = "不是本产品的安装目录, 未删除任何文件: ";
// An uninstall where no product is installed: it changes nothing.
inline constexpr std::string_view kTextNoInstalledProduct = "未找到已安装的本产品, 未作任何更改。";
// An uninstall without the record of the product's folder, started in a folder that it does not take as the product's
// while the product's key stands: it changes nothing. One of the heads, followed by that folder; then, where the
// product's records name install folders, kTextRecordedInstallFolders and those folders, separated by ", ", each
// followed by kTextRecordedFolderGone where it no longer stands.
inline constexpr std::string_view kTextNotTheInstallFolder = "此文件夹不是本产品的安装目录, 未作任何更改: ";
// The records name this folder and others too.
inline constexpr std::string_view kTextRecordsDisagree = "本产品的记录所指的安装目录不一致, 未作任何更改: ";
// The records name this folder alone, which holds no version file of the product.
inline constexpr std::string_view kTextNoVersionFile = "此文件夹中没有本产品的版本文件, 未作任何更改: ";
inline constexpr std::string_view kTextRecordedInstallFolders = "; 本产品的记录所指的安装目录: ";
inline constexpr std::string_view kTextRecordedFolderGone = " (已不存在)";
inline constexpr std::string_view kTextXmlTooDeep = "XML文件嵌套层次过深, 按无法读取处理: ";

// The status while a failed upgrade is taken back.
inline constexpr std::string_view kTextRestoringUpgrade = "正在恢复升级前的文件";
// The line of an upgrade script that failed: its exit code, then the script.
inline constexpr std::string_view kTextUpgradeScriptFailed = "升级脚本执行失败, 退出码";

// Lines of the rollback of an install run by its record, each followed by a path.
inline constexpr std::string_view kTextUnfinishedRunRolledBack = "发现未完成的安装, 先回退其改动: ";
inline constexpr std::string_view kTextRollbackNotRemoved = "回退时无法删除: ";
inline constexpr std::string_view kTextRollbackNotRestored = "回退时无法恢复: ";
inline constexpr std::string_view kTextStagedNameTaken = "回退时临时名称已被占用, 改用其他名称: ";
// A folder another user can change: no rollback acts in the install folder, and the copies stay in the store.
inline constexpr std::string_view kTextRollbackBlocked = "安装目录可被其他用户更改, 未回退, 副本留在安装记录文件夹中: ";
// A copy of the way back set aside: the path it was kept for, where it lies among the copies set aside, and why.
inline constexpr std::string_view kTextCopySetAside = "回退所需的副本已另存: ";
inline constexpr std::string_view kTextCopyNotSetAside = "无法另存回退所需的副本: ";
inline constexpr std::string_view kWhyNotTheRuns = "原位置上的文件不是本次安装的";
inline constexpr std::string_view kWhyNotWhatMoved = "移入的不是所记录的文件";
inline constexpr std::string_view kWhyNoRecord = "没有记录指明此副本";
inline constexpr std::string_view kWhyChangedWhileCopied = "原文件在复制时已改变";
// The install folder was replaced, or a folder on the way to the path is gone or is no folder of the run's any more.
inline constexpr std::string_view kWhyPathUnreachable = "原位置已无法到达";
// What stood at a path after the packages' programs ran, and that the record does not know as the run's, set aside in
// place of being removed: the path, where it lies among the copies set aside, and why.
inline constexpr std::string_view kTextMovedAside = "回退时已将原位置上的内容另存: ";
inline constexpr std::string_view kTextNotMovedAside = "回退时无法另存原位置上的内容: ";
// What stood there is not known to the run's record: the packages' programs made or changed it, or the user saved it
// after the installer was ended; it may be the user's.
inline constexpr std::string_view kWhyChangedByPrograms =
    "安装包的程序运行后新增或改动的, 或安装程序中断后用户保存的, 可能是用户的文件";
// The completion page's head of what the take-back of an ended run set aside that may be the user's, each with where
// it went.
inline constexpr std::string_view kTextSetAsideHead = "以下内容可能是您的文件, 回退时已移至安装记录文件夹:\r\n";
// Lines of a run that may not begin or a change it may not make, each followed by a folder or path.
inline constexpr std::string_view kTextStoreNotPrivate = "安装记录文件夹可被其他用户更改, 未开始: ";
// The store, or its level or lock named after it, cannot be made or written.
inline constexpr std::string_view kTextStoreNotWritable = "安装记录文件夹无法写入, 未开始: ";
inline constexpr std::string_view kTextFolderInUse = "另一个安装程序正在使用此安装目录, 未开始: ";
inline constexpr std::string_view kTextWayBackNotKept = "无法保存回退所需的记录或副本, 未作修改: ";
inline constexpr std::string_view kTextRecordNotUpdated = "无法更新安装记录, 未开始: ";
// What the run made beside a path, or what stands at the path after the move, is not what the run made: both stay.
inline constexpr std::string_view kTextNotWhatWasMade = "新建的文件或文件夹在移入时已被替换, 两者均保留: ";
// The install folder, or a folder above or in it, can be changed by another user; followed by that folder and why.
inline constexpr std::string_view kTextInstallFolderNotPrivate = "安装目录可被其他用户更改, 未开始: ";
// Install folders the path page refuses, each followed by the folder, drive or level that makes it refuse.
inline constexpr std::string_view kTextInstallFolderRelative =
    "安装目录必须是带盘符的完整路径(例如 D:\\tonelqx), 不能是: ";
inline constexpr std::string_view kTextNoSuchDrive = "驱动器不存在, 请选择其他驱动器: ";
inline constexpr std::string_view kTextInstallFolderIsAFile = "安装目录的路径上是一个文件, 不是文件夹: ";
// What stood in the install folder before the first install could not be recorded under the product key, which
// follows: the uninstall could not leave it, so the install fails.
inline constexpr std::string_view kTextUserEntriesNotRecorded = "无法记录安装目录中原有的文件, 安装失败: ";
// The Java entry that stood in PATH before the first install could not be recorded under the product key, which
// follows: the uninstall could not leave it, so the install fails.
inline constexpr std::string_view kTextUserJavaPathNotRecorded = "无法记录系统PATH中原有的Java路径, 安装失败: ";
// The JAVA_HOME that stood before the first install could not be recorded under the product key, which follows: the
// uninstall could not put it back, so the install fails.
inline constexpr std::string_view kTextUserJavaHomeNotRecorded = "无法记录系统中原有的JAVA_HOME, 安装失败: ";
inline constexpr std::string_view kTextInstallFolderNotWritable = "安装程序无法在此文件夹中写入, 不能安装到这里: ";
inline constexpr std::string_view kWhyLink = "是链接";
inline constexpr std::string_view kWhyNotAFolder = "不是文件夹";
inline constexpr std::string_view kWhyOthersOwnIt = "属于其他用户";
inline constexpr std::string_view kWhyOthersMayWriteIt = "其他用户可写入";
inline constexpr std::string_view kWhyUnreadable = "无法检查";

// Lines of zip entries that could not be extracted whole; the text is followed by the entry's name
// (the zip's path for the free space).
inline constexpr std::string_view kTextEntryNameTooLong = "压缩包条目名称过长, 已拒绝: ";
inline constexpr std::string_view kTextEntryDamaged = "压缩包条目已损坏, 已删除: ";
inline constexpr std::string_view kTextEntryChecksum = "压缩包条目校验和不符, 已删除: ";
inline constexpr std::string_view kTextEntryCannotCreate = "无法创建文件或文件夹, 条目未解压: ";
inline constexpr std::string_view kTextEntryWriteFailed = "写入文件失败, 已删除: ";
inline constexpr std::string_view kTextNoFreeSpace = "磁盘空间不足, 未解压: ";
