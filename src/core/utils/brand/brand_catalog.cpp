/*
 * Holds the catalogue of known services as constant tables and turns them into BrandDef lists on
 * demand. Each entry is a plain Row of literals in one of three tables. toDef converts one Row and
 * is told the category by its caller, since a Row carries none. The two public functions walk
 * their tables from top to bottom, so the order in the source is the order of the result, and in
 * the first table the position also decides the category. Nothing is cached: each call builds a
 * fresh list that belongs to the caller.
 */
#include "core/utils/brand/brand_catalog.h"

namespace {

// Glyphs of the installed Font Awesome 4.7 icon font. Logos where the font has the
// service's mark, otherwise a generic symbol for the kind of service.
namespace fa {
// The codes lie in Unicode's private use area, where a number has no meaning outside its font.
// Text drawn with another font would show an empty box or an unrelated picture. Rows that use a
// code from this first group carry the L flag.
constexpr char32_t google = 0xF1A0, github = 0xF09B, windows = 0xF17A, apple = 0xF179, amazon = 0xF270;
constexpr char32_t telegram = 0xF2C6, steam = 0xF1B6, twitter = 0xF099, facebook = 0xF230, instagram = 0xF16D;
constexpr char32_t whatsapp = 0xF232, linkedin = 0xF0E1, spotify = 0xF1BC, twitch = 0xF1E8, reddit = 0xF1A1;
constexpr char32_t ccStripe = 0xF1F5, paypal = 0xF1ED, slack = 0xF198, dropbox = 0xF16B, gitlab = 0xF296;
// The qq mark stands for the whole tencent row, as the windows mark does for microsoft and the
// bitbucket mark for the Atlassian products.
constexpr char32_t bitbucket = 0xF171, qq = 0xF1D6, weixin = 0xF1D7, weibo = 0xF18A;
// Generic symbols.
constexpr char32_t magic = 0xF0D0, asterisk = 0xF069, search = 0xF002, comments = 0xF086, music = 0xF001;
// One symbol may serve several rows: film is drawn for netflix and douban, bitcoin for binance and
// the generic crypto row. A glyph therefore does not identify a service; the key does.
constexpr char32_t film = 0xF008, cloud = 0xF0C2, bitcoin = 0xF15A, th = 0xF00A, exchange = 0xF0EC;
constexpr char32_t money = 0xF0D6, fileText = 0xF0F6, videoCamera = 0xF03D, key = 0xF084, lock = 0xF023;
// The gamepad is shared by seven rows, from epicgames to the generic game row, so a new code here
// changes all of them at once.
constexpr char32_t gamepad = 0xF11B, cube = 0xF1B2, codeFork = 0xF126, iCursor = 0xF246;
constexpr char32_t smile = 0xF118, caretUp = 0xF0D8, bolt = 0xF0E7, fire = 0xF06D, cloudUpload = 0xF0EE;
constexpr char32_t tint = 0xF043, server = 0xF233, hdd = 0xF0A0, desktop = 0xF108, sitemap = 0xF0E8;
constexpr char32_t home = 0xF015, cubes = 0xF1B3, areaChart = 0xF1FE, globe = 0xF0AC, archive = 0xF187;
constexpr char32_t paintBrush = 0xF1FC, tasks = 0xF0AE, code = 0xF121, diamond = 0xF219, stickyNote = 0xF249;
constexpr char32_t cny = 0xF157, lightbulb = 0xF0EB, paperPlane = 0xF1D8, paw = 0xF1B0, television = 0xF26C;
constexpr char32_t book = 0xF02D, questionCircle = 0xF059, shoppingBag = 0xF290, shoppingCart = 0xF07A;
constexpr char32_t shoppingBasket = 0xF291, cutlery = 0xF0F5, envelope = 0xF0E0, mobile = 0xF10B;
constexpr char32_t moon = 0xF186, plane = 0xF072, train = 0xF238, creditCard = 0xF09D, graduationCap = 0xF19D;
constexpr char32_t briefcase = 0xF0B1, envelopeO = 0xF003, university = 0xF19C, wifi = 0xF1EB, userCircle = 0xF2BD;
constexpr char32_t comment = 0xF075, userSecret = 0xF21B;
} // namespace fa

// One table entry, filled by position from a braced list. The order of the fields is thus part of
// the table format: moving one means rewriting every row, and neighbours of the same type, such as
// the two colours, would swap without a compile error. The pointers refer to string literals,
// which live as long as the program, so nothing here needs freeing.
struct Row
{
    // The row's identifier, used once across all three tables. It is text even when it looks like
    // a number, as in 12306.
    const char* key;
    // UTF-8, like the other text fields, because toDef decodes them with fromUtf8. The source must
    // be compiled with UTF-8 literals or the Chinese names come out garbled.
    const char* name;
    // Needed mainly where the name is Chinese or mixed, as in 阿里云 with "Alibaba Cloud".
    const char* nameEn; // null: same as the name
    // The separator is a comma and one space together. "jd, jd.com" gives two keywords, while
    // "jd,jd.com" would stay a single one that includes the comma.
    const char* keywords; // ", "-separated
    char32_t glyph;
    // Set by hand and not derived from the glyph, so replacing a generic symbol with a service's
    // mark means changing this flag too.
    bool logo;
    // Written as 0xAARRGGBB. 0xFF4285F4 is opaque with red 66, green 133 and blue 244; without the
    // leading FF the colour would be fully transparent.
    quint32 color;
    // The tile behind the icon on a light theme, where it is used unchanged.
    quint32 bg;
    // Most rows stop before this field, and the default then marks the dark colour as absent.
    // Opaque black is 0xFF000000, which is not 0, so it can still be given as a real colour.
    quint32 dark = 0; // 0: none
    // The rows that set a dark colour set this one as well. To give only this one, a row has to
    // write 0 for the field before it.
    quint32 darkBg = 0;
};

// One-letter names keep the table rows short; the unnamed namespace keeps them out of other source
// files.
constexpr bool L = true;  // the service's own logo
constexpr bool G = false; // a generic symbol

// Position matters here. The first 40 rows, google to battlenet, become popular brands, and the 25
// from docker to obsidian become developer ones. A row inserted above docker pushes battlenet into
// the developer group unless the limit in globalAndDevBrandCatalog grows with it.
const Row globalRows[] = {
    {"google", "Google", nullptr, "google, gmail, youtube, gsuite, workspace, android, gemini, gcp, googleapis", fa::google, L, 0xFF4285F4, 0xFFE8F0FE},
    {"github", "GitHub", nullptr, "github, git, octocat, gh", fa::github, L, 0xFF24292F, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"microsoft", "Microsoft", nullptr, "microsoft, outlook, azure, office, office365, m365, windows, live, hotmail, xbox, onedrive, teams, microsoftonline, 微软", fa::windows, L, 0xFF0078D4, 0xFFEBF3FC},
    {"apple", "Apple", nullptr, "apple, icloud, mac, macos, ios, appstore, appleid, 苹果", fa::apple, L, 0xFF1D1D1F, 0xFFF2F2F7, 0xFFFFFFFF, 0xFF2C2C2E},
    {"amazon", "Amazon", nullptr, "amazon, aws, prime, kindle, amazonaws, 亚马逊", fa::amazon, L, 0xFFFF9900, 0xFFFFF4E5},
    {"openai", "OpenAI", nullptr, "openai, chatgpt, gpt, sora", fa::magic, G, 0xFF10A37F, 0xFFE6F7F2},
    {"claude", "Claude", nullptr, "claude, anthropic", fa::asterisk, G, 0xFFD97757, 0xFFFCF0EC},
    {"perplexity", "Perplexity", nullptr, "perplexity, pplx", fa::search, G, 0xFF20808D, 0xFFE9F4F5},
    {"telegram", "Telegram", nullptr, "telegram, tg, t.me, 电报, 纸飞机", fa::telegram, L, 0xFF229ED9, 0xFFE8F6FC},
    {"discord", "Discord", nullptr, "discord", fa::comments, G, 0xFF5865F2, 0xFFEEF0FD},
    {"steam", "Steam", nullptr, "steam, valve, steampowered", fa::steam, L, 0xFF1B2838, 0xFFEAEFF5, 0xFF66C0F4, 0xFF1B2838},
    {"twitter", "Twitter / X", nullptr, "twitter, x.com, 推特, x", fa::twitter, L, 0xFF0F1419, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF272C30},
    {"meta", "Meta / FB", nullptr, "facebook, meta, fb, 臉書, 脸书", fa::facebook, L, 0xFF1877F2, 0xFFE8F0FE},
    {"instagram", "Instagram", nullptr, "instagram, ins, ig", fa::instagram, L, 0xFFE4405F, 0xFFFCECEF},
    {"whatsapp", "WhatsApp", nullptr, "whatsapp", fa::whatsapp, L, 0xFF25D366, 0xFFE9FBF0},
    {"linkedin", "LinkedIn", nullptr, "linkedin, 领英", fa::linkedin, L, 0xFF0A66C2, 0xFFE8F1FA},
    {"tiktok", "TikTok", nullptr, "tiktok", fa::music, G, 0xFF000000, 0xFFF2F2F2, 0xFFFFFFFF, 0xFF27272A},
    {"netflix", "Netflix", nullptr, "netflix, 奈飞, 网飞", fa::film, G, 0xFFE50914, 0xFFFCE8E9},
    {"spotify", "Spotify", nullptr, "spotify, 声田", fa::spotify, L, 0xFF1DB954, 0xFFE8F8EE},
    {"twitch", "Twitch", nullptr, "twitch", fa::twitch, L, 0xFF9146FF, 0xFFF4EDFF},
    {"reddit", "Reddit", nullptr, "reddit", fa::reddit, L, 0xFFFF4500, 0xFFFFF0EB},
    {"cloudflare", "Cloudflare", nullptr, "cloudflare, cf", fa::cloud, G, 0xFFF38020, 0xFFFEF2E8},
    {"binance", "Binance", nullptr, "binance, bnb, 币安", fa::bitcoin, G, 0xFFF0B90B, 0xFFFEF9E7},
    {"okx", "OKX", nullptr, "okx, okex, 欧易", fa::th, G, 0xFF0052FF, 0xFFEBF1FF},
    {"coinbase", "Coinbase", nullptr, "coinbase", fa::exchange, G, 0xFF0052FF, 0xFFEBF1FF},
    {"stripe", "Stripe", nullptr, "stripe", fa::ccStripe, L, 0xFF635BFF, 0xFFEFEFFF},
    {"paypal", "PayPal", nullptr, "paypal, 贝宝", fa::paypal, L, 0xFF003087, 0xFFE6EEFA, 0xFF0079C1, 0xFF002244},
    {"wise", "Wise", nullptr, "wise, transferwise", fa::money, G, 0xFF163300, 0xFFECF7E5, 0xFF9FE870, 0xFF1E3311},
    {"notion", "Notion", nullptr, "notion", fa::fileText, G, 0xFF1E1E1E, 0xFFF4F4F4, 0xFFFFFFFF, 0xFF2E2E2E},
    {"slack", "Slack", nullptr, "slack", fa::slack, L, 0xFF4A154B, 0xFFF3ECF3, 0xFFFFFFFF, 0xFF381039},
    {"zoom", "Zoom", nullptr, "zoom", fa::videoCamera, G, 0xFF0B5CFF, 0xFFE8F0FF},
    {"dropbox", "Dropbox", nullptr, "dropbox", fa::dropbox, L, 0xFF0061FF, 0xFFE5EFFF},
    {"1password", "1Password", nullptr, "1password, onepassword", fa::key, G, 0xFF0094F5, 0xFFE6F4FE},
    {"vault", "密码保险库", "Password Vault", "bitwarden, keepass, keepassxc, lastpass, dashlane, enpass, vaultwarden", fa::lock, G, 0xFF175DDC, 0xFFE7F0FD},
    {"proton", "Proton", nullptr, "proton, protonmail, protonvpn, proton.me", fa::userSecret, G, 0xFF6D4AFF, 0xFFF0EDFF},
    {"epicgames", "Epic Games", nullptr, "epicgames, epic, unreal", fa::gamepad, G, 0xFF313131, 0xFFF0F0F0, 0xFFFFFFFF, 0xFF2B2B2B},
    {"playstation", "PlayStation", nullptr, "playstation, psn, ps4, ps5, sony", fa::gamepad, G, 0xFF003791, 0xFFE6ECF5, 0xFF4D88FF, 0xFF102447},
    {"ubisoft", "Ubisoft", nullptr, "ubisoft, uplay, 育碧", fa::gamepad, G, 0xFF1D1E22, 0xFFF0F1F4, 0xFFFFFFFF, 0xFF2A2C32},
    {"ea", "EA / Origin", nullptr, "electronicarts, origin, ea.com", fa::gamepad, G, 0xFFFF4747, 0xFFFFEDED},
    {"battlenet", "Battle.net", nullptr, "battlenet, battle.net, blizzard, 战网, 暴雪", fa::gamepad, G, 0xFF009AE4, 0xFFE6F6FD},
    {"docker", "Docker", nullptr, "docker, dockerhub, portainer", fa::cube, G, 0xFF2496ED, 0xFFE9F5FD},
    {"gitlab", "GitLab", nullptr, "gitlab", fa::gitlab, L, 0xFFFC6D26, 0xFFFEF0E9},
    {"gitee", "Gitee 码云", "Gitee", "gitee, 码云", fa::codeFork, G, 0xFFC71D23, 0xFFFCE9EA},
    {"bitbucket", "Atlassian / Jira", nullptr, "bitbucket, atlassian, jira, confluence, trello", fa::bitbucket, L, 0xFF0052CC, 0xFFEBF3FC},
    {"cursor", "Cursor", nullptr, "cursor, windsurf", fa::iCursor, G, 0xFF1A1A1A, 0xFFF2F2F2, 0xFFFFFFFF, 0xFF2A2A2A},
    {"huggingface", "Hugging Face", nullptr, "huggingface, hf.co", fa::smile, G, 0xFFD99B00, 0xFFFFF8E5},
    {"vercel", "Vercel", nullptr, "vercel, nextjs", fa::caretUp, G, 0xFF000000, 0xFFF2F2F2, 0xFFFFFFFF, 0xFF27272A},
    {"supabase", "Supabase", nullptr, "supabase", fa::bolt, G, 0xFF3ECF8E, 0xFFEBFAF3},
    {"firebase", "Firebase", nullptr, "firebase", fa::fire, G, 0xFFDD2C00, 0xFFFCEAE6},
    {"netlify", "Netlify", nullptr, "netlify, render, railway, fly.io, heroku", fa::cloudUpload, G, 0xFF00C7B7, 0xFFE5FAF8},
    {"digitalocean", "DigitalOcean", nullptr, "digitalocean", fa::tint, G, 0xFF0080FF, 0xFFE5F2FF},
    {"vultr", "Vultr / 搬瓦工", "Vultr / BandwagonHost", "vultr, linode, akash, hetzner, ovh, bandwagon, bwh, 搬瓦工, racknerd, dmit, cloudcone, greencloud, lightnode", fa::server, G, 0xFF007BFC, 0xFFE5F2FF},
    {"synology", "群晖 / NAS", "Synology / NAS", "synology, 群晖, 黑群晖, dsm, quickconnect, qnap, 威联通, fnos, 飞牛, 绿联, 极空间, unraid, truenas, nextcloud, immich, jellyfin, plex, emby, alist, openlist, qbittorrent, transmission, nas", fa::hdd, G, 0xFFB5B5B6, 0xFFF2F4F7, 0xFFE2E8F0, 0xFF282C34},
    {"proxmox", "Proxmox / PVE", nullptr, "proxmox, pve, esxi, vmware, vsphere, 虚拟机", fa::desktop, G, 0xFFE57000, 0xFFFCF1E6},
    {"tailscale", "Tailscale / 组网", "Tailscale / Mesh VPN", "tailscale, wireguard, zerotier, headscale, 异地组网", fa::sitemap, G, 0xFF242424, 0xFFF2F2F2, 0xFFFFFFFF, 0xFF2B2B2B},
    {"homeassistant", "Home Assistant", nullptr, "homeassistant, 智能家居, openwrt, ikuai, 爱快, 软路由, routeros", fa::home, G, 0xFF18BCF2, 0xFFE8F8FE},
    {"kubernetes", "Kubernetes / K8s", nullptr, "kubernetes, k8s, rancher, k3s, jenkins", fa::cubes, G, 0xFF326CE5, 0xFFEBF1FC},
    {"grafana", "Grafana", nullptr, "grafana, prometheus, zabbix, kibana, sentry", fa::areaChart, G, 0xFFF46800, 0xFFFEF0E6},
    {"nginx", "Nginx", nullptr, "nginx, caddy, traefik", fa::globe, G, 0xFF009639, 0xFFE6F5EC},
    {"npm", "NPM / PyPI", nullptr, "npm, npmjs, pypi, packagist, rubygems, crates.io, maven, nuget", fa::archive, G, 0xFFCB3837, 0xFFFAEBEC},
    {"figma", "Figma", nullptr, "figma, mastergo, 蓝湖, 即时设计, canva", fa::paintBrush, G, 0xFFF24E1E, 0xFFFEEDEB},
    {"linear", "Linear", nullptr, "linear", fa::tasks, G, 0xFF5E6AD2, 0xFFEFF0FA},
    {"jetbrains", "JetBrains", nullptr, "jetbrains, intellij, pycharm, webstorm, goland", fa::code, G, 0xFF000000, 0xFFF2F2F2, 0xFFFFFFFF, 0xFF27272A},
    {"juejin", "掘金 / CSDN", "Juejin / CSDN", "juejin, 掘金, 稀土掘金, csdn, 博客园, cnblogs, oschina, v2ex, linux.do, linuxdo, nodeseek", fa::diamond, G, 0xFF007FFF, 0xFFE6F2FF},
    {"obsidian", "Obsidian", nullptr, "obsidian, 黑曜石, logseq, 思源笔记, 语雀, yuque", fa::stickyNote, G, 0xFF7C3AED, 0xFFF5F3FF},
};

// All 29 rows get the same category, so a row can move within this table without changing its
// group. The move still changes which row comes first when two claim the same text. Most names are
// Chinese, with the English form beside them; deepseek needs only one name.
const Row chinaRows[] = {
    {"aliyun", "阿里云", "Alibaba Cloud", "aliyun, alibaba, alibabacloud, 阿里云, 阿里, 万网", fa::cloud, G, 0xFFFF6A00, 0xFFFFF0E5},
    {"tencent", "腾讯云", "Tencent Cloud", "tencent, qcloud, dnspod, 腾讯云, 腾讯, qq, foxmail", fa::qq, L, 0xFF00A4FF, 0xFFE5F6FF},
    {"huawei", "华为云", "Huawei Cloud", "huawei, huaweicloud, 华为云, 华为, vmall, hicloud, 鸿蒙, harmonyos", fa::cloud, G, 0xFFC7000B, 0xFFFCE6E7},
    {"wechat", "微信", "WeChat", "wechat, weixin, com.tencent.mm, 微信, 公众号, 小程序, 视频号", fa::weixin, L, 0xFF07C160, 0xFFE6F9EF},
    {"alipay", "支付宝", "Alipay", "alipay, com.eg.android.alipaygphone, 支付宝, 蚂蚁集团, 蚂蚁金服", fa::cny, G, 0xFF1677FF, 0xFFE8F3FF},
    {"deepseek", "DeepSeek", nullptr, "deepseek, 深度求索", fa::lightbulb, G, 0xFF4D6BFE, 0xFFEDF0FF},
    {"feishu", "飞书", "Lark / Feishu", "feishu, lark, larksuite, 飞书, feishu.cn, larkoffice", fa::paperPlane, G, 0xFF3370FF, 0xFFEBF1FF},
    {"dingtalk", "钉钉", "DingTalk", "dingtalk, dingding, 钉钉", fa::comment, G, 0xFF007FFF, 0xFFE6F2FF},
    {"baidu", "百度", "Baidu", "baidu, 百度, 百度网盘, 百度云, 文心一言", fa::paw, G, 0xFF2932E1, 0xFFEAEBFC},
    {"bilibili", "哔哩哔哩", "Bilibili", "bilibili, b站, 哔哩哔哩, b23.tv", fa::television, G, 0xFFFB7299, 0xFFFFF0F4},
    {"weibo", "微博", "Weibo", "weibo, 微博, sina, 新浪", fa::weibo, L, 0xFFE6162D, 0xFFFCE8EA},
    {"douyin", "抖音", "Douyin", "douyin, 抖音, bytedance, 字节跳动, toutiao, 今日头条", fa::music, G, 0xFF161823, 0xFFF0F0F2, 0xFFFFFFFF, 0xFF2A2B33},
    {"xiaohongshu", "小红书", "RED / Xiaohongshu", "xiaohongshu, xhs, rednote, 小红书", fa::book, G, 0xFFFF2442, 0xFFFFE9EC},
    {"zhihu", "知乎", "Zhihu", "zhihu, 知乎", fa::questionCircle, G, 0xFF0066FF, 0xFFE6F0FF},
    {"taobao", "淘宝 / 天猫", "Taobao / Tmall", "taobao, tmall, xianyu, 淘宝, 天猫, 闲鱼", fa::shoppingBag, G, 0xFFFF5000, 0xFFFFEEE5},
    {"jd", "京东", "JD.com", "jd, jd.com, jingdong, 京东", fa::shoppingCart, G, 0xFFE1251B, 0xFFFCE9E8},
    {"pinduoduo", "拼多多", "Pinduoduo", "pinduoduo, pdd, temu, 拼多多", fa::shoppingBasket, G, 0xFFE02E24, 0xFFFCEAE9},
    {"meituan", "美团", "Meituan", "meituan, dianping, 美团, 大众点评", fa::cutlery, G, 0xFFFFC300, 0xFFFFF9E5},
    {"netease", "网易", "NetEase", "netease, 163, 126, 163.com, 126.com, yeah.net, 网易, 网易邮箱, 网易云音乐", fa::envelope, G, 0xFFD0021B, 0xFFFBE6E8},
    {"xiaomi", "小米", "Xiaomi", "xiaomi, mi, miui, hyperos, 小米, 米家", fa::mobile, G, 0xFFFF6900, 0xFFFFF0E5},
    {"volcengine", "火山引擎 / 豆包", "Volcano Engine / Doubao", "volcengine, doubao, coze, 火山引擎, 豆包, 扣子", fa::cloud, G, 0xFF1664FF, 0xFFE8F0FF},
    {"kimi", "Kimi / 月之暗面", "Kimi / Moonshot AI", "kimi, moonshot, 月之暗面", fa::moon, G, 0xFF1A1A1A, 0xFFF2F2F2, 0xFFFFFFFF, 0xFF2A2A2A},
    {"qwen", "通义千问", "Qwen", "qwen, tongyi, 通义, 通义千问", fa::magic, G, 0xFF615CED, 0xFFEFEFFD},
    {"zhipu", "智谱清言", "Zhipu / ChatGLM", "zhipu, chatglm, bigmodel, 智谱, 智谱清言", fa::lightbulb, G, 0xFF3859FF, 0xFFEBEEFF},
    {"douban", "豆瓣", "Douban", "douban, 豆瓣", fa::film, G, 0xFF2E963D, 0xFFE9F5EB},
    {"mihoyo", "米哈游", "miHoYo / HoYoverse", "mihoyo, hoyoverse, genshin, 米哈游, 原神, 崩坏, 星穹铁道", fa::gamepad, G, 0xFF1E9BF0, 0xFFE8F5FE},
    {"ctrip", "携程", "Trip.com", "ctrip, trip.com, 携程", fa::plane, G, 0xFF287DFA, 0xFFE9F2FE},
    {"12306", "铁路 12306", "China Railway 12306", "12306, 12306.cn, 中国铁路, 铁路", fa::train, G, 0xFF1C6FB8, 0xFFE8F1F8},
    {"unionpay", "云闪付 / 银联", "UnionPay", "unionpay, 95516, 银联, 云闪付", fa::creditCard, G, 0xFFE21836, 0xFFFCE8EB},
};

// Kinds of account rather than services: matched only when generic rows are allowed, and
// they score lowest.
const Row genericRows[] = {
    {"server", "服务器", "Server", "server, vps, ssh, host, localhost, panel, 服务器, 主机, 面板, 云主机", fa::server, G, 0xFF475569, 0xFFF1F5F9},
    {"education", "教育 / 学校", "Education", "education, school, university, college, campus, student, edu, 教育, 学校, 大学, 学院, 校园, 学生", fa::graduationCap, G, 0xFF0EA5E9, 0xFFE0F2FE},
    {"work", "工作 / 政务", "Work / Government", "work, company, corp, enterprise, government, gov, 工作, 公司, 企业, 单位, 办公, 政务, 政府", fa::briefcase, G, 0xFF64748B, 0xFFF1F5F9},
    {"email", "邮箱", "Email", "email, mail, webmail, smtp, imap, 邮箱, 邮件", fa::envelopeO, G, 0xFF2563EB, 0xFFEFF6FF},
    {"bank", "银行 / 金融", "Bank / Finance", "bank, banking, finance, credit, broker, 银行, 信用卡, 金融, 证券, 理财", fa::university, G, 0xFF059669, 0xFFECFDF5},
    {"crypto", "加密钱包", "Crypto Wallet", "crypto, wallet, exchange, metamask, ledger, btc, eth, web3, 钱包, 加密货币, 交易所", fa::bitcoin, G, 0xFFF7931A, 0xFFFEF3E6},
    {"shopping", "购物", "Shopping", "shop, shopping, store, mall, 购物, 商城, 网购", fa::shoppingCart, G, 0xFFDB2777, 0xFFFDF2F8},
    {"game", "游戏", "Games", "game, games, gaming, 游戏, 网游, 手游", fa::gamepad, G, 0xFF9333EA, 0xFFF5F3FF},
    {"social", "社交 / 论坛", "Social / Forum", "social, forum, bbs, chat, community, 社交, 论坛, 社区, 聊天", fa::comments, G, 0xFF0891B2, 0xFFECFEFF},
    {"cloud", "云存储", "Cloud Storage", "cloud, drive, storage, backup, 云, 网盘, 云盘, 存储, 备份", fa::cloud, G, 0xFF0284C7, 0xFFE0F2FE},
    {"ai", "人工智能", "AI", "ai, llm, chatbot, agent, 人工智能, 大模型, 智能体", fa::magic, G, 0xFF6366F1, 0xFFEEF2FF},
    {"network", "网络 / 路由器", "Network / Router", "network, router, wifi, vpn, proxy, 网络, 路由器, 宽带, 代理, 机场", fa::wifi, G, 0xFF0D9488, 0xFFF0FDFA},
    {"website", "网站", "Website", "website, web, domain, blog, 网站, 域名, 博客", fa::globe, G, 0xFF4F46E5, 0xFFEEF2FF},
    {"phone", "手机 / 运营商", "Mobile / Carrier", "phone, mobile, carrier, sim, 手机, 运营商, 中国移动, 中国联通, 中国电信", fa::mobile, G, 0xFF16A34A, 0xFFF0FDF4},
    {"account", "账号", "Account", "account, login, member, user, 账号, 账户, 登录, 会员", fa::userCircle, G, 0xFF6B7280, 0xFFF3F4F6},
};

// Copies the literals into Qt types, so the result does not depend on the table. The category
// comes in as an argument because it follows from the table, or the position in it, and not from
// the row.
BrandDef toDef(const Row& row, const QString& category)
{
    BrandDef def;
    def.key = QString::fromUtf8(row.key);
    def.name = QString::fromUtf8(row.name);
    // Without an English name the optional stays empty instead of receiving a copy of the name, so
    // a reader of nameEn has to fall back to the name itself.
    if (row.nameEn)
        def.nameEn = QString::fromUtf8(row.nameEn);
    def.category = category;
    // "twitter, x.com, 推特, x" becomes four keywords in that order. Empty parts are dropped, so a
    // stray separator cannot produce an empty keyword.
    def.keywords = QString::fromUtf8(row.keywords).split(QStringLiteral(", "), Qt::SkipEmptyParts);
    def.icon = BrandIcon{row.glyph, row.logo};
    // fromRgba keeps the alpha byte, whereas building a QColor from the bare number would ignore
    // it and make the colour opaque.
    def.color = QColor::fromRgba(row.color);
    def.bgColor = QColor::fromRgba(row.bg);
    // A zero leaves the optional empty, and that is what lets the rules in BrandDef choose a dark
    // colour by luminance. Storing the zero would draw the icon fully transparent instead.
    if (row.dark)
        def.darkColor = QColor::fromRgba(row.dark);
    // Tested apart from the dark colour, so either can be present alone; without this one the tile
    // colour is worked out by BrandDef::backgroundColorFor.
    if (row.darkBg)
        def.darkBgColor = QColor::fromRgba(row.darkBg);
    return def;
}

} // namespace

// Relies on the category strings, which are static objects defined in another source file. A call
// made while static objects are still being initialised could find them empty.
QList<BrandDef> globalAndDevBrandCatalog()
{
    QList<BrandDef> rows;
    // Counts rows from 0 and advances once for every row, whichever category is chosen.
    int index = 0;
    // The comparison sees the value before the increment: battlenet is tested as 39 and stays
    // popular, docker as 40 and is the first developer row.
    for (const Row& row : globalRows)
        rows.append(toDef(row, index++ < 40 ? BrandDef::categoryPopular : BrandDef::categoryDeveloper));
    return rows;
}

// Returns 44 rows, 29 for China and then 15 generic ones.
QList<BrandDef> chinaAndGenericBrandCatalog()
{
    QList<BrandDef> rows;
    // These go first so that a named service stands ahead of a generic kind of account: aliyun
    // comes before the generic cloud row.
    for (const Row& row : chinaRows)
        rows.append(toDef(row, BrandDef::categoryChina));
    // This category is what makes isGeneric() answer true, so a generic row placed in another
    // table would pass for a service.
    for (const Row& row : genericRows)
        rows.append(toDef(row, BrandDef::categoryGeneric));
    return rows;
}
